/*
 * Checks FileArguments against a table of command lines. Each name becomes absolute against the
 * current folder. An unknown option is dropped with one warning line. After "--", every word, even
 * "-x" or "--", is a file, and a lone "-" is a file too.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace encdec::app {
namespace {

namespace fs = std::filesystem;

TEST(FileArguments, NamesAfterQtsOwnOptionsBecomeAbsoluteFiles) {
  const fs::path here = fs::current_path();
  const struct {
    std::vector<const char*> argv;
    std::vector<fs::path> files;
    std::string warnings;
  } cases[] = {
      {{"encdec-gui"}, {}, ""},
      {{"encdec-gui", "/tmp/a.doc", "b.docTea.ENCRYPTED"},
       {"/tmp/a.doc", here / "b.docTea.ENCRYPTED"},
       ""},
      {{"encdec-gui", "-x", "a"},
       {here / "a"},
       "encdec-gui: ignored the unknown option -x (see --help)\n"},
      {{"encdec-gui", "--", "-x", "--"}, {here / "-x", here / "--"}, ""},
      {{"encdec-gui", "-"}, {here / "-"}, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream warnings;
    // argc comes from the vector's size, and warnings go to a stream so their exact text can be
    // compared.
    EXPECT_EQ(FileArguments(static_cast<int>(c.argv.size()), c.argv.data(), warnings), c.files);
    EXPECT_EQ(warnings.str(), c.warnings);
  }
}

}  // namespace
}  // namespace encdec::app
