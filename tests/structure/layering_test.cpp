// The shape of the source tree: folders depend only on folders below them, no
// two files include each other in a circle, descriptors are read and written
// in io/ only, the front ends enter the engine through jobs/ only, the
// naming rule of results stands in one place, and a typed password becomes
// bytes only where it enters the engine.
// g++ 12 warns of std::regex's own members "maybe uninitialized" when
// building with the sanitizers (a false alarm inside the library).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace encdec {
namespace {

namespace fs = std::filesystem;

// The product's folders, lowest first: each may use only those before it.
// cli/ and app/ are the two front ends, side by side.
const std::vector<std::string> kLayers = {"error",   "secure", "contract", "text",
                                          "ciphers", "crypto", "formats",  "identify",
                                          "io",      "jobs",   "cli",      "app"};

struct Source {
  fs::path path;  // relative to the project
  std::vector<std::string> lines;
};

std::vector<Source> ProductSources() {
  std::vector<Source> sources;
  for (const std::string& layer : kLayers) {
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(ENCDEC_SOURCE_DIR) / layer)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      Source source{fs::relative(entry.path(), ENCDEC_SOURCE_DIR), {}};
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) source.lines.push_back(line);
      sources.push_back(std::move(source));
    }
  }
  return sources;
}

std::vector<std::string> Includes(const Source& source) {
  static const std::regex include(R"re(^\s*#include "([^"]+)")re");
  std::vector<std::string> found;
  for (const std::string& line : source.lines) {
    std::smatch match;
    if (std::regex_search(line, match, include)) found.push_back(match[1]);
  }
  return found;
}

int LayerOf(const fs::path& path) {
  const std::string top = path.begin()->string();
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    if (kLayers[i] == top) return static_cast<int>(i);
  }
  return -1;
}

bool IsCodeLine(const std::string& line) {
  const auto first = line.find_first_not_of(" \t");
  return first != std::string::npos && line.compare(first, 2, "//") != 0;
}

TEST(Layering, NoFolderUsesAHigherOne) {
  std::vector<std::string> wrong;
  for (const Source& source : ProductSources()) {
    const int own = LayerOf(source.path);
    for (const std::string& included : Includes(source)) {
      const int other = LayerOf(included);
      if (other < 0) continue;
      const bool front_ends = own != other && LayerOf("cli") <= std::min(own, other);
      if (other > own || front_ends) wrong.push_back(source.path.string() + " -> " + included);
    }
  }
  EXPECT_THAT(wrong, ::testing::IsEmpty());
}

// The front ends enter the engine through jobs/ only: below jobs/, each
// includes only the display of text, the wiping containers and the error
// type, the vocabulary every layer shares.
TEST(Layering, TheFrontEndsEnterThroughJobsOnly) {
  struct FrontEnd {
    std::string folder;
    std::set<std::string> allowed;
  };
  const std::set<std::string> below = {"jobs", "text", "secure", "error"};
  const std::vector<FrontEnd> front_ends = {{"cli", below}, {"app", below}};
  for (const FrontEnd& front_end : front_ends) {
    SCOPED_TRACE(front_end.folder);
    std::vector<std::string> wrong;
    for (const Source& source : ProductSources()) {
      if (source.path.begin()->string() != front_end.folder) continue;
      for (const std::string& included : Includes(source)) {
        const std::string folder = fs::path(included).begin()->string();
        if (LayerOf(included) >= 0 && folder != front_end.folder &&
            !front_end.allowed.count(folder)) {
          wrong.push_back(source.path.string() + " -> " + included);
        }
      }
    }
    EXPECT_THAT(wrong, ::testing::IsEmpty());
  }
}

// The primitives stand on the wiping containers and the error type alone:
// whatever else a folder above them offers, crypto/ includes none of it.
TEST(Layering, ThePrimitivesIncludeOnlySecretsAndErrors) {
  struct Case {
    std::string folder;
    std::set<std::string> allowed;
    std::vector<std::string> refused;  // named, so that a row says what it guards against
  };
  const std::vector<Case> cases = {
      {"crypto",
       {"crypto", "secure", "error"},
       {"contract", "text", "ciphers", "formats", "identify", "io", "jobs", "cli", "app"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::size_t files = 0;
    std::vector<std::string> wrong;
    for (const Source& source : ProductSources()) {
      if (source.path.begin()->string() != c.folder) continue;
      ++files;
      for (const std::string& included : Includes(source)) {
        const std::string folder = fs::path(included).begin()->string();
        const bool refused =
            std::find(c.refused.begin(), c.refused.end(), folder) != c.refused.end();
        if (refused || (LayerOf(included) >= 0 && !c.allowed.count(folder))) {
          wrong.push_back(source.path.string() + " -> " + included);
        }
      }
    }
    EXPECT_GT(files, 0u) << "no sources in " << c.folder << "/";
    EXPECT_THAT(wrong, ::testing::IsEmpty());
  }
}

// Nor does a front end see io/ through the jobs/ headers it includes, or
// those they include: what it needs of the process (standard streams, small
// secrets read from descriptors, the stop signals, the umask) jobs/ gives as
// functions and types of its own.
TEST(Layering, TheJobsHeadersTheFrontEndsSeeKeepIoOutOfSight) {
  const std::vector<Source> sources = ProductSources();
  std::map<std::string, const Source*> by_path;
  for (const Source& source : sources) by_path[source.path.string()] = &source;
  const auto top = [](const std::string& path) { return fs::path(path).begin()->string(); };
  for (const std::string front_end : {"cli", "app"}) {
    std::vector<std::string> to_read;
    for (const Source& source : sources) {
      if (top(source.path.string()) != front_end) continue;
      for (const std::string& included : Includes(source)) {
        if (top(included) == "jobs") to_read.push_back(included);
      }
    }
    ASSERT_FALSE(to_read.empty()) << front_end;
    std::set<std::string> seen;
    std::vector<std::string> wrong;
    while (!to_read.empty()) {
      const std::string header = to_read.back();
      to_read.pop_back();
      if (!seen.insert(header).second) continue;
      ASSERT_TRUE(by_path.count(header)) << header;
      for (const std::string& included : Includes(*by_path.at(header))) {
        if (top(included) == "io") wrong.push_back(header + " -> " + included);
        if (top(included) == "jobs") to_read.push_back(included);
      }
    }
    EXPECT_THAT(wrong, ::testing::IsEmpty()) << front_end;
  }
}

TEST(Layering, NoTwoFilesIncludeEachOtherInACircle) {
  // A header and its .cpp are one unit (notes.h and notes.cpp are "notes"),
  // so that a circle through a unit's .cpp counts as much as one through headers.
  const auto unit = [](const fs::path& file) {
    return fs::path(file).replace_extension().string();
  };
  std::map<std::string, std::set<std::string>> graph;
  for (const Source& source : ProductSources()) {
    std::set<std::string>& edges = graph[unit(source.path)];
    for (const std::string& included : Includes(source)) {
      if (unit(included) != unit(source.path)) edges.insert(unit(included));
    }
  }
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path, circles;
  std::function<void(const std::string&)> visit = [&](const std::string& file) {
    state[file] = 1;
    path.push_back(file);
    for (const std::string& to : graph[file]) {
      if (!graph.count(to)) continue;
      if (state[to] == 1) {
        std::string circle;
        for (auto it = std::find(path.begin(), path.end(), to); it != path.end(); ++it) {
          circle += *it + " -> ";
        }
        circles.push_back(circle + to);
      } else if (state[to] == 0) {
        visit(to);
      }
    }
    path.pop_back();
    state[file] = 2;
  };
  for (const auto& [file, includes] : graph) {
    if (state[file] == 0) visit(file);
  }
  EXPECT_THAT(circles, ::testing::IsEmpty());
}

TEST(Layering, DescriptorsAreReadAndWrittenInIoOnly) {
  static const std::regex system_io(R"(::(p?read|p?write)\()");
  std::vector<std::string> elsewhere;
  for (const Source& source : ProductSources()) {
    if (source.path.begin()->string() == "io") continue;
    for (const std::string& line : source.lines) {
      if (IsCodeLine(line) && std::regex_search(line, system_io)) {
        elsewhere.push_back(source.path.string() + ": " + line);
      }
    }
  }
  EXPECT_THAT(elsewhere, ::testing::IsEmpty());
}

TEST(Layering, TheNamingRuleStandsInOneFile) {
  std::set<std::string> holders;
  for (const Source& source : ProductSources()) {
    for (const std::string& line : source.lines) {
      if (IsCodeLine(line) && (line.find("\".ENCRYPTED\"") != std::string::npos ||
                               line.find("\".DECRYPTED\"") != std::string::npos)) {
        holders.insert(source.path.string());
      }
    }
  }
  EXPECT_EQ(holders, std::set<std::string>{"ciphers/naming.h"});
}

// A typed password is turned into the bytes the ciphers take (its code page's
// and UTF-8) once per request, where a front end hands it to the engine: the
// engine's folders take those forms and never convert or check the text again.
TEST(Layering, APasswordBecomesBytesOnlyWhereItEntersTheEngine) {
  static const std::regex conversion(
      R"(\b(PasswordBytes|PassphraseBytes|KeyBytes|PasswordFormsFromUtf8)\(|)"
      R"(\bPasswordForms\s*[({][^)}]|\bPasswordForms\s+\w+\s*[({](?!const\b)[^)}])");
  // The window's edges: its password box (read by the form, and by the
  // identification of a file under it), and the conversion assistant's boxes
  // of old passwords and new passphrase.
  const std::set<std::string> edges = {"cli/password.cpp", "app/main_form.cpp",
                                       "app/main_window.cpp", "app/conversion_assistant.cpp",
                                       "app/file_identification.cpp"};
  std::vector<std::string> elsewhere;
  for (const Source& source : ProductSources()) {
    if (source.path.begin()->string() == "text" || edges.contains(source.path.string())) continue;
    for (const std::string& line : source.lines) {
      if (IsCodeLine(line) && std::regex_search(line, conversion)) {
        elsewhere.push_back(source.path.string() + ": " + line);
      }
    }
  }
  EXPECT_THAT(elsewhere, ::testing::IsEmpty());
}

// A request becomes jobs in the planner alone: the front ends fill a
// JobRequest and call it, and none walks folders, names results or plans a
// job itself, so that the command line and the window cannot drift apart.
TEST(Layering, TheFrontEndsLeavePlanningToThePlanner) {
  struct Primitive {
    std::string name;
    std::string what;  // what a front end would be deciding by calling it
  };
  const std::vector<Primitive> primitives = {
      {"Walk", "which files of a folder are taken"},
      {"TakeRule", "which names a walk passes over"},
      {"PlanFileJob", "where a file's result goes"},
      {"PlanConversion", "where a converted file goes"},
      {"PlanToStandardOutput", "a job writing standard output"},
      {"PlanFromStandardInput", "a job reading standard input"},
      {"SeparateResultNames", "the names of results that would clash"},
  };
  for (const Primitive& primitive : primitives) {
    SCOPED_TRACE(primitive.name + ": " + primitive.what);
    const std::regex call("\\b" + primitive.name + "\\(");
    std::vector<std::string> callers;
    for (const Source& source : ProductSources()) {
      const std::string folder = source.path.begin()->string();
      if (folder != "cli" && folder != "app") continue;
      for (const std::string& line : source.lines) {
        if (IsCodeLine(line) && std::regex_search(line, call)) {
          callers.push_back(source.path.string() + ": " + line);
        }
      }
    }
    EXPECT_THAT(callers, ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace encdec
