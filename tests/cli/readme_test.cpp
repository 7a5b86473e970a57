// The examples of the README and of the manual page run as written: each
// `sh` block of README.md, and the examples of encdec(1) one after the other,
// run through /bin/sh -e in a folder holding the files they name, with a
// password typed at every prompt of the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "secret";

std::string ReadSource(const std::string& relative) {
  std::ifstream in(fs::path(SOURCE_FOLDER) / relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Example {
  int line = 0;  // where it starts in its file
  std::string script;
};

// The ```sh blocks of a Markdown text (not ```bash: commands of the source tree).
std::vector<Example> ShellBlocks(const std::string& markdown) {
  std::vector<Example> blocks;
  std::istringstream in(markdown);
  std::string line;
  int number = 0;
  std::optional<Example> open;
  while (std::getline(in, line)) {
    ++number;
    if (!open && line == "```sh") {
      open = Example{number + 1, ""};
    } else if (open && line == "```") {
      blocks.push_back(*open);
      open.reset();
    } else if (open) {
      open->script += line + "\n";
    }
  }
  return blocks;
}

// The examples of a manual page (between .EX and .EE), with roff's escapes
// undone.
std::vector<Example> ManualExamples(const std::string& roff) {
  std::vector<Example> examples;
  std::istringstream in(roff);
  std::string line;
  int number = 0;
  std::optional<Example> open;
  while (std::getline(in, line)) {
    ++number;
    if (line == ".EX") {
      open = Example{number + 1, ""};
    } else if (line == ".EE" && open) {
      examples.push_back(*open);
      open.reset();
    } else if (open) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == '\\')) {
          plain += line[++i];
        } else {
          plain += line[i];
        }
      }
      open->script += plain + "\n";
    }
  }
  return examples;
}

// A folder holding every file the examples name, made with encdec itself.
class ExampleFolder {
 public:
  ExampleFolder() {
    const std::string text = SampleText(20000);
    for (const char* name : {"report.doc", "notes.txt", "a.txt", "b.txt", "notes/todo.txt",
                             "Documents/letter.txt", "Documents/list.txt"}) {
      if (fs::path(name).has_parent_path()) box_.Folder(fs::path(name).parent_path().string());
      box_.Write(name, text + name);
    }
    box_.Write("data.bin", SampleText(3000));
    box_.Write("pw.txt", std::string(kPassword) + "\n");
    box_.Write("passwords.txt", std::string("wrong\n") + kPassword + "\n");
    box_.Write("backup.zip.x", std::string(RandomText()));
    box_.Folder("old");
    Make({"encrypt", "-a", "Tea", "-p", kPassword, "-o", "old/report.docTea.ENCRYPTED",
          "report.doc"});
    Make({"encrypt", "-a", "BlowFish", "-p", kPassword, "-o", "old/mystery.bin", "notes.txt"});
    Make({"encrypt", "-a", "BlowFish", "-p", kPassword, "-o", "old1.bin", "notes.txt"});
    Make({"encrypt", "-a", "RC4", "-p", kPassword, "-o", "old2.dat", "a.txt"});
    Make({"keygen", "-o", ".recipient-key.txt"});
    box_.Write("recipients.txt", RunEncdec({"keygen", "-y", Path(".recipient-key.txt")}).out);
    box_.Folder(".ssh", fs::perms(0700));
    const Outcome ssh = RunProgram(
        SSH_KEYGEN_PROGRAM, {"-q", "-t", "ed25519", "-N", "", "-f", Path(".ssh/id_ed25519")});
    EXPECT_EQ(ssh.status, 0) << ssh.err;
    box_.Write("alice.keys", ReadFile(Path(".ssh/id_ed25519.pub")));
  }

  // Runs a script there as a person would: at each prompt on the terminal,
  // the password is typed.
  Outcome Run(const std::string& script) {
    const std::string path = EncdecBinary().parent_path().string() + ":/usr/bin:/bin";
    Encdec shell({"-ec", script}, {Stream::kTerminal, Stream::kPipe, Stream::kPipe}, box_.Root(),
                 {"HOME=" + box_.Root().string(), "PATH=" + path, "TMPDIR=" + box_.Root().string()},
                 {}, "/bin/sh");
    for (std::size_t prompts = 1; shell.WaitForTerminalCount(": ", prompts); ++prompts) {
      shell.Type(std::string(kPassword) + "\n");
    }
    return shell.Finish();
  }

 private:
  std::string Path(const std::string& name) const { return (box_.Root() / name).string(); }
  static std::string RandomText() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
  }
  void Make(std::vector<std::string> args) {
    const Outcome r = RunEncdec(args, {}, box_.Root());
    EXPECT_EQ(r.status, 0) << r.err;
  }

  Sandbox box_;
};

// in_turn: the examples follow one another in one folder, as a reader of the
// page runs them (a decryption after the encryption before it); otherwise
// each has a folder of its own.
void RunAll(const std::vector<Example>& examples, const std::string& file, bool in_turn) {
  ASSERT_FALSE(examples.empty()) << file;
  std::optional<ExampleFolder> shared;
  if (in_turn) shared.emplace();
  for (const Example& example : examples) {
    SCOPED_TRACE(file + ":" + std::to_string(example.line) + "\n" + example.script);
    std::optional<ExampleFolder> own;
    if (!in_turn) own.emplace();
    const Outcome r = (in_turn ? *shared : *own).Run(example.script);
    EXPECT_EQ(r.status, 0) << "standard error:\n" << r.err << "terminal:\n" << r.terminal;
  }
}

TEST(Documentation, EveryReadmeExampleRunsAsWritten) {
  RunAll(ShellBlocks(ReadSource("README.md")), "README.md", false);
}

TEST(Documentation, EveryManualPageExampleRunsAsWritten) {
  RunAll(ManualExamples(ReadSource("packaging/man/encdec.1.in")), "encdec.1", true);
}

}  // namespace
}  // namespace encdec::testing
