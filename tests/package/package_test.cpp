// The Debian package, built by CPack from this build tree into a temporary
// folder (nothing is installed on the system): its contents, its control
// fields, lintian, and the installed files checked with the tools that read
// them (man, desktop-file-validate, appstreamcli, update-mime-database, bash,
// fish, zsh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The sizes of the bitmap icons. Both the listing test and the icon check turn each size into its
// folder name, so 48 gives "48x48".
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The package is built once for the suite. Each test's SetUp asserts built_, so a failed build
// fails every test with the build log instead of running against missing paths.
class PackageTest : public ::testing::Test {
 protected:
  // One package for all the tests of this process, in a folder of its own.
  static void SetUpTestSuite() {
    // This is reset before any early return, so a failed mkdtemp leaves the suite marked as not
    // built.
    built_ = false;
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char folder[] = "/tmp/encdec-package-test-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    fs::create_directories(folder_ / "home");
    // -B sends the package into the temporary folder rather than the build tree.
    const Outcome built =
        RunShell("cpack --config " + Quote(fs::path(ENCDEC_BUILD_DIR) / "CPackConfig.cmake") +
                 " -B " + Quote(folder_ / "cpack"));
    build_log_ = built.out;
    const Outcome arch = RunShell("dpkg --print-architecture");
    // The file name comes from the version and the first line of dpkg's answer. An answer of
    // "amd64\n" gives encdec_<version>_amd64.deb, with the newline cut off by substr.
    deb_ = folder_ / "cpack" /
           ("encdec_" ENCDEC_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb");
    // If cpack failed or wrote a file under another name, built_ stays false and build_log_ holds
    // cpack's output for SetUp to show.
    if (built.status != 0 || !fs::exists(deb_)) return;
    // dpkg -x unpacks the archive's files into root() without installing or registering anything.
    const Outcome extracted = RunShell("dpkg -x " + Quote(deb_) + " " + Quote(root()));
    build_log_ += extracted.out;
    built_ = extracted.status == 0;
  }

  static void TearDownTestSuite() {
    // folder_ stays empty when mkdtemp failed, so nothing is removed then. Otherwise home, cpack,
    // root and mime all go with it.
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  void SetUp() override { ASSERT_TRUE(built_) << "the package was not built:\n" << build_log_; }

  static fs::path root() { return folder_ / "root"; }
  static fs::path share() { return root() / "usr/share"; }

  // A command run with the extracted programs first in PATH and a home of its own.
  static Outcome Run(const std::string& command) {
    // The private HOME keeps files that tools write there (age's key.txt, shell state) out of the
    // user's home. The PATH prefix makes a bare "encdec" resolve to the extracted program.
    return RunShell("export HOME=" + Quote(folder_ / "home") +
                    " PATH=" + Quote(root() / "usr/bin") + ":\"$PATH\"; " + command);
  }

  static inline fs::path folder_;
  static inline fs::path deb_;
  static inline std::string build_log_;
  // These are static inline, so the subclass BashCompletionTest and every test share the one
  // build.
  static inline bool built_ = false;
};

TEST_F(PackageTest, ListsBothProgramsAndEveryFileOfTheirIntegration) {
  // dpkg -c prints a tar-style listing whose path column starts with "./". Matching " ./path\n"
  // therefore requires a whole entry, not just a prefix of a longer path.
  const Outcome listing = RunShell("dpkg -c " + Quote(deb_));
  ASSERT_EQ(listing.status, 0) << listing.out;
  std::vector<std::string> expected = {
      "usr/bin/encdec",
      "usr/bin/encdec-gui",
      "usr/share/applications/encdec-gui.desktop",
      "usr/share/icons/hicolor/scalable/apps/encdec-gui.svg",
      "usr/share/man/man1/encdec.1.gz",
      "usr/share/man/man1/encdec-gui.1.gz",
      "usr/share/bash-completion/completions/encdec",
      "usr/share/zsh/vendor-completions/_encdec",
      "usr/share/fish/vendor_completions.d/encdec.fish",
      "usr/share/metainfo/org.encdec.encdec.metainfo.xml",
      "usr/share/mime/packages/encdec.xml",
      "usr/share/doc/encdec/copyright",
      "usr/share/doc/encdec/changelog.gz",
  };
  for (int size : kIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    expected.push_back("usr/share/icons/hicolor/" + folder + "/apps/encdec-gui.png");
  }
  for (const std::string& path : expected) {
    EXPECT_THAT(listing.out, HasSubstr(" ./" + path + "\n")) << path;
  }
  // This needs at least one entry with mode 755 owned by root.
  EXPECT_THAT(listing.out, HasSubstr("-rwxr-xr-x root/root")) << "programs executable by all";
  EXPECT_THAT(listing.out, Not(HasSubstr("/usr/local/")));
}

TEST_F(PackageTest, ControlFieldsNameThePackageAndTheLibrariesItsProgramsUse) {
  // dpkg-deb -f prints the field's value followed by a newline, which is why the comparisons end
  // in "\n".
  const auto field = [](const std::string& name) {
    const Outcome result = RunShell("dpkg-deb -f " + Quote(deb_) + " " + name);
    EXPECT_EQ(result.status, 0) << result.out;
    return result.out;
  };
  EXPECT_EQ(field("Package"), "encdec\n");
  EXPECT_EQ(field("Version"), ENCDEC_VERSION "\n");
  const std::string depends = field("Depends");
  // From dpkg-shlibdeps, with versions: the C and C++ runtimes, OpenSSL and Qt.
  for (const char* library : {"libc6 (>=", "libstdc++6 (>=", "libssl3 (>=", "libqt6widgets6 (>="}) {
    EXPECT_THAT(depends, HasSubstr(library)) << depends;
  }
  // This is checked by name only, with no version constraint.
  EXPECT_THAT(depends, HasSubstr("qt6-qpa-plugins"));
  // The content judge's encoding detector, a library dpkg-shlibdeps finds too.
  EXPECT_THAT(depends, HasSubstr("libuchardet0"));
  // "@" is the only sign looked for that the field holds an email address.
  EXPECT_THAT(field("Maintainer"), HasSubstr("@"));
}

TEST_F(PackageTest, LintianFindsNoError) {
  // --fail-on error makes the status nonzero for errors only. The second check also rejects any
  // line starting with "E: ".
  const Outcome lintian = RunShell("lintian --fail-on error " + Quote(deb_));
  EXPECT_EQ(lintian.status, 0) << lintian.out;
  EXPECT_THAT(lintian.out, Not(HasSubstr("\nE: "))) << lintian.out;
}

TEST_F(PackageTest, ProgramsRunFromTheExtractedTree) {
  const Outcome cli = Run(Quote(root() / "usr/bin/encdec") + " --version");
  EXPECT_EQ(cli.status, 0);
  EXPECT_EQ(cli.out, "encdec " ENCDEC_VERSION "\n");
  // Without any display: the version needs none.
  const Outcome gui = Run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                          Quote(root() / "usr/bin/encdec-gui") + " --version");
  EXPECT_EQ(gui.status, 0);
  EXPECT_EQ(gui.out, "encdec-gui " ENCDEC_VERSION "\n");
  // After "--", a name is a file to open, even one that looks like an option.
  const Outcome file = Run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                           Quote(root() / "usr/bin/encdec-gui") + " -- --version");
  // After "--" the program takes "--version" as a file to open. It must then reach the window and
  // fail with status 1 because there is no display.
  EXPECT_EQ(file.status, 1);
  EXPECT_THAT(file.out, HasSubstr("no display"));
  // "encdec" here is found through the PATH prefix that Run sets.
  const Outcome list = Run("encdec list");
  EXPECT_EQ(list.status, 0);
  EXPECT_THAT(list.out, HasSubstr("Crypto API\n"));
}

// age's own commands, as links to encdec in a folder of their own that a
// user puts first on PATH: nothing in /usr/bin shadows a system age.
TEST_F(PackageTest, AgeLinksAreEncdecAsAgesCommandsOutsideTheSystemPath) {
  const fs::path links = root() / "usr/lib/encdec/bin";
  for (const char* tool : {"age", "age-keygen", "age-inspect"}) {
    SCOPED_TRACE(tool);
    ASSERT_TRUE(fs::is_symlink(links / tool));
    // The link is relative: from usr/lib/encdec/bin, three levels up is usr, and bin/encdec lies
    // beside it.
    EXPECT_EQ(fs::read_symlink(links / tool), "../../../bin/encdec");
    EXPECT_FALSE(fs::exists(root() / "usr/bin" / tool));
  }
  // Every step is joined with &&, so the first failure ends the line with its status. age-keygen
  // -y prints the key's recipient, and head -1 keeps only the first line of age-inspect, which
  // gives exactly the two expected lines.
  const Outcome r = Run("PATH=" + Quote(links) +
                        ":\"$PATH\"; cd \"$HOME\" && age-keygen -o key.txt 2>/dev/null && "
                        "echo hello | age -r \"$(age-keygen -y key.txt)\" -o hello.age && "
                        "age-inspect hello.age | head -1 && age -d -i key.txt hello.age");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "hello.age is an age file, version \"age-encryption.org/v1\".\nhello\n");
}

TEST_F(PackageTest, ManualPagesRenderWithoutWarnings) {
  struct Page {
    const char* file;
    std::vector<const char*> sections;
  };
  const Page pages[] = {
      {"encdec.1.gz",
       {"SYNOPSIS", "COMMANDS", "OPTIONS", "FILE NAMES", "EXIT STATUS", "EXAMPLES", "SECURITY"}},
      {"encdec-gui.1.gz", {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "SECURITY"}},
  };
  for (const Page& page : pages) {
    const std::string path = Quote(share() / "man/man1" / page.file);
    // The rendered page itself is discarded. Only warning text that reaches the captured output,
    // or a nonzero status, fails the page.
    const Outcome warnings = Run("LC_ALL=C.UTF-8 man --warnings -l " + path + " >/dev/null");
    EXPECT_EQ(warnings.status, 0) << page.file;
    EXPECT_THAT(warnings.out, IsEmpty()) << page.file;
    // MANWIDTH fixes the layout, and col -b removes the backspace overstrikes of bold text, so a
    // heading appears as a plain line that "\n" + section + "\n" can match.
    const Outcome text = Run("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " + path + " | col -b");
    EXPECT_THAT(text.out, HasSubstr("encdec " ENCDEC_VERSION)) << page.file;
    for (const std::string section : page.sections) {
      EXPECT_THAT(text.out, HasSubstr('\n' + section + '\n')) << page.file;
    }
  }
}

TEST_F(PackageTest, DesktopEntryMetainfoFileTypeAndIconsValidate) {
  const Outcome entry =
      Run("desktop-file-validate " + Quote(share() / "applications/encdec-gui.desktop"));
  EXPECT_EQ(entry.status, 0) << entry.out;
  // An empty output is required, so hints fail the test as well as errors.
  EXPECT_THAT(entry.out, IsEmpty()) << "hints count too";

  const fs::path metainfo = share() / "metainfo/org.encdec.encdec.metainfo.xml";
  // --no-net keeps the validation from reaching the network.
  const Outcome appstream = Run("appstreamcli validate --no-net " + Quote(metainfo));
  EXPECT_EQ(appstream.status, 0) << appstream.out;
  EXPECT_THAT(ReadFile(metainfo), HasSubstr("<release version=\"" ENCDEC_VERSION "\""))
      << "the newest release of the metainfo is this version";

  // The file type goes into a MIME database built from a copy of the package's.
  const fs::path mime = folder_ / "mime";
  fs::create_directories(mime / "packages");
  fs::copy_file(share() / "mime/packages/encdec.xml", mime / "packages/encdec.xml");
  const Outcome database = Run("update-mime-database " + Quote(mime));
  EXPECT_EQ(database.status, 0) << database.out;
  // globs2 lines read weight:type:glob. The match covers the type and glob after the weight.
  EXPECT_THAT(ReadFile(mime / "globs2"), HasSubstr(":application/x-encdec-encrypted:*.ENCRYPTED"));
  EXPECT_THAT(ReadFile(share() / "applications/encdec-gui.desktop"),
              HasSubstr("MimeType=application/x-encdec-encrypted;"));

  // The bitmap icons have the size their folder names.
  for (int size : kIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = ReadFile(share() / "icons/hicolor" / folder / "apps/encdec-gui.png");
    // 24 bytes reach the end of the height field: an 8-byte signature, then the IHDR length and
    // type (4 each), then width and height (4 each).
    ASSERT_GE(png.size(), 24u) << folder;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << folder;
    // The IHDR chunk: width and height, big-endian, at offsets 16 and 20.
    const auto word = [&png](std::size_t at) {
      std::uint32_t value = 0;
      for (std::size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<unsigned char>(png[i]);
      return value;
    };
    EXPECT_EQ(word(16), static_cast<std::uint32_t>(size)) << folder;
    EXPECT_EQ(word(20), static_cast<std::uint32_t>(size)) << folder;
  }
}

// What bash completes for a command line, one candidate per line, with the
// package's completion loaded as bash-completion loads it on demand (found
// through XDG_DATA_DIRS), or sourced into a plain bash.
class BashCompletionTest : public PackageTest {
 protected:
  // With bash-completion, its loader finds the package's script through XDG_DATA_DIRS, which is
  // set to share(). Otherwise the script is sourced directly. "exit 3" makes a failed load fail
  // the status check.
  static std::string Complete(bool with_bash_completion, const std::string& words) {
    const std::string load =
        with_bash_completion
            ? "source /usr/share/bash-completion/bash_completion && __load_completion encdec"
            : "source " + Quote(share() / "bash-completion/completions/encdec");
    // extdebug makes declare -F print the file that defines _encdec, which the tests compare with
    // the package's path. COMP_CWORD is the index of the last word, the one being completed.
    const std::string script = load +
                               " || exit 3\n"
                               "shopt -s extdebug; declare -F _encdec; complete -p encdec\n"
                               "COMP_WORDS=(" +
                               words +
                               ")\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "_encdec\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const Outcome result =
        Run("cd " + Quote(folder_ / "home") + " && XDG_DATA_DIRS=" + Quote(share()) +
            " bash --norc --noprofile -c " + QuoteText(script));
    EXPECT_EQ(result.status, 0) << result.out;
    return result.out;
  }
};

TEST_F(BashCompletionTest, LoadsFromThePackageAndCompletesCommandsItemsOptionsAndFiles) {
  // A one-byte file, so that completing file names has something to offer.
  std::ofstream(folder_ / "home/report.doc").put('x');
  struct Case {
    std::string words;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"encdec ''", {"list", "encrypt", "decrypt"}},
      {"encdec en", {"encrypt"}},
      {"encdec help d", {"decrypt"}},
      {"encdec encrypt -a ''",
       {"BlowFish", "Crypto\\ API", "DES", "Gost", "RC4", "SkipJack", "Tea"}},
      {"encdec decrypt --algorithm cr", {"Crypto\\ API"}},
      {"encdec encrypt --password-f", {"--password-file"}},
      {"encdec decrypt ''", {"report.doc"}},
      {"encdec encrypt --password-file rep", {"report.doc"}},
  };
  // Every case runs under both loading ways, so neither can break without a failure.
  for (bool with_bash_completion : {true, false}) {
    for (const Case& c : cases) {
      const std::string output = Complete(with_bash_completion, c.words);
      SCOPED_TRACE(c.words + (with_bash_completion ? " (bash-completion)" : " (plain bash)"));
      EXPECT_THAT(output, HasSubstr(share().string() + "/bash-completion/completions/encdec\n"))
          << "the function comes from the package";
      EXPECT_THAT(output, HasSubstr("complete -F _encdec encdec\n"));
      for (const std::string& word : c.offered) {
        // Newlines on both sides require a candidate to fill its whole line. The line before the
        // first candidate is the one printed by complete -p.
        EXPECT_THAT(output, HasSubstr("\n" + word + "\n")) << output;
      }
    }
  }
}

// Every long option a command's help lists is offered by the bash and fish
// completions and named in the zsh one, so that they cannot fall behind the
// program.
TEST_F(BashCompletionTest, EveryOptionOfEveryCommandIsCompleted) {
  // The zsh file is only searched for each option's text, not run.
  const std::string zsh = ReadFile(share() / "zsh/vendor-completions/_encdec");
  for (const std::string command :
       {"list", "encrypt", "decrypt", "convert", "identify", "keygen"}) {
    const Outcome help = Run("encdec " + command + " --help");
    ASSERT_EQ(help.status, 0) << help.out;
    // Completing "--" asks bash for every long option of the command.
    const std::string bash = Complete(false, "encdec " + command + " --");
    // fish's complete -C prints each candidate followed by a tab and its description, which is why
    // the checks below look for option + "\t".
    const std::string fish =
        Run("fish --no-config -c " +
            QuoteText("source " + Quote(share() / "fish/vendor_completions.d/encdec.fish") +
                      "; complete -C" + QuoteText("encdec " + command + " --")))
            .out;
    std::istringstream lines(help.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch found;
      // This matches an indented line with an optional short option and comma, and captures the
      // long option. "  -a,--algorithm NAME" gives "--algorithm".
      if (!std::regex_search(line, found, std::regex("^ +(-[a-zA-Z],)?(--[a-z-]+)"))) continue;
      const std::string option = found[2];
      // --help is skipped and not counted.
      if (option == "--help") continue;
      ++options;
      SCOPED_TRACE("encdec " + command + " " + option);
      EXPECT_THAT(bash, HasSubstr("\n" + option + "\n"));
      EXPECT_THAT(fish, HasSubstr(option + "\t"));
      EXPECT_THAT(zsh, HasSubstr(option));
    }
    // Only list may yield no options, so a zero count elsewhere means the help was not read.
    if (command != "list") {
      EXPECT_GT(options, 0) << "no option read from the help of " << command << ":\n" << help.out;
    }
  }
}

TEST_F(PackageTest, FishCompletesCommandsAndItemsAndZshReadsItsCompletion) {
  const auto fish = [](const std::string& line) {
    const Outcome result =
        Run("fish --no-config -c " +
            QuoteText("source " + Quote(share() / "fish/vendor_completions.d/encdec.fish") +
                      "; complete -C" + QuoteText(line)));
    EXPECT_EQ(result.status, 0) << result.out;
    return result.out;
  };
  EXPECT_THAT(fish("encdec enc"), HasSubstr("encrypt\t"));
  EXPECT_THAT(fish("encdec encrypt -a cr"), HasSubstr("Crypto API\t"));
  EXPECT_THAT(fish("encdec decrypt --pass"), HasSubstr("--password-file\t"));

  const fs::path zsh = share() / "zsh/vendor-completions/_encdec";
  // rfind with position 0 matches only at the start, so the file must begin with the #compdef line
  // that binds it to encdec.
  EXPECT_EQ(ReadFile(zsh).rfind("#compdef encdec\n", 0), 0u);
  // zsh -n parses the file without running any of it.
  const Outcome syntax = Run("zsh -n " + Quote(zsh));
  EXPECT_EQ(syntax.status, 0) << syntax.out;
}

}  // namespace
}  // namespace encdec::testing
