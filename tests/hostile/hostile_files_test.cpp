// Hostile files through the encdec command and through the window's file
// actions: each case must fail with the system's message or a clear one,
// leave every file as it was and leave no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "testing/containers.h"
#include "testing/sandbox.h"
#include "text/codepage.h"

#ifndef ENCDEC_HOSTILE_NO_WINDOW
#include "app/main_form.h"
#include "testing/fake_toolkit.h"
#include "testing/process.h"
#include "text/password.h"
#endif

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;

// What one case hands to the program: the operation, the password, the source
// (and, for encdec only, an output name), and the message it must fail with.
struct Attempt {
  // The default password matches the one the cases seal with, so only rows that change it decrypt
  // with a wrong one.
  Direction dir = Direction::kDecrypt;
  std::string password = "right";
  fs::path source;
  std::optional<fs::path> output;  // the command line's -o; the window has no such choice
  std::string message;
  std::string cause;  // what the command line adds after the message, if anything
};

// What a container that does not decrypt soundly most likely means.
const std::string kContainerFault = "wrong password, wrong algorithm, or a damaged file";
// What a container whose length does not fit most likely means.
const std::string kLengthFault =
    "its length does not fit the container: it was cut short or damaged, or the password or "
    "algorithm is wrong";

// One row: the algorithms it applies to and how it prepares its files.
struct HostileCase {
  // Shown in each trace and, when the row cannot run unprivileged, in the skip list.
  std::string name;
  std::vector<std::string> items;
  // Writes the row's files into the given sandbox and returns the attempt; it runs before the
  // snapshot, so everything it writes must be found unchanged afterwards.
  std::function<Attempt(const Sandbox&, const std::string& item)> prepare;
  bool unprivileged = false;  // needs a user whom file modes apply to
};

// Every registered algorithm, for rows about files rather than containers; container rows use
// BlockCipherItems.
std::vector<std::string> AllItems() {
  std::vector<std::string> items;
  for (const Algorithm& a : Algorithms()) items.emplace_back(a.item);
  return items;
}

// The algorithm's own cipher word, which the missing-source message names.
std::string Word(const std::string& item) {
  return std::string(FindAlgorithm(item)->create()->CipherWord());
}

// With cipher word W and decryption, gives "Error in W DecryptFile procedure (Source file does not
// exist)."
std::string MissingMessage(const std::string& item, Direction dir) {
  return "Error in " + Word(item) + (dir == Direction::kEncrypt ? " EncryptFile" : " DecryptFile") +
         " procedure (Source file does not exist).";
}

// The message for a container whose length does not fit; DecryptStored pairs it with kLengthFault.
const std::string kSubscript = "Subscript out of range";

// Copies the bytes one for one into a string, so any byte value survives.
std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A real container of the text under the password.
std::string Sealed(const std::string& item, std::string_view text, std::u16string_view password) {
  // The text is encrypted in place with the password's bytes.
  Bytes bytes(text.begin(), text.end());
  FindAlgorithm(item)->create()->EncryptByte(bytes, PasswordBytes(password));
  return Text(bytes);
}

// The name decryption writes to, e.g. "a.bin" gives "a.bin.DECRYPTED".
fs::path DecryptedName(const fs::path& source) {
  return source.string() + ".DECRYPTED";
}

// The name encryption writes to, e.g. "plain.txt" with item Tea gives "plain.txtTea.ENCRYPTED".
fs::path EncryptedName(const fs::path& source, const std::string& item) {
  return source.string() + item + ".ENCRYPTED";
}

// An operation with the right password that must fail with the message.
Attempt Failing(Direction dir, fs::path source, std::string message) {
  // No -o and no cause after the message.
  return {dir, "right", std::move(source), std::nullopt, std::move(message), ""};
}

// A decryption of the given stored bytes beside an earlier result that must survive.
Attempt DecryptStored(const Sandbox& box, const std::string& stored, std::string message,
                      const std::string& name = "data.bin") {
  const fs::path source = box.Write(name, stored);
  // An earlier result sits where the decryption would write, so the snapshot proves a failed run
  // leaves it alone.
  box.Write(DecryptedName(source).filename().string(), "earlier result");
  // Subscript means a length that does not fit; any other message, a size message or Overflow,
  // means an unsound container.
  const std::string cause = message == kSubscript ? kLengthFault : kContainerFault;
  return {Direction::kDecrypt, "right", source, std::nullopt, std::move(message), cause};
}

// A crafted container of total bytes with the given size descriptor.
HostileCase Descriptor(const std::string& name, std::size_t total, std::int32_t descriptor,
                       bool overflows = false) {
  // Each algorithm seals a container built with the chosen descriptor, so the cipher layer is
  // sound and only the descriptor is wrong.
  return {name, BlockCipherItems(), [=](const Sandbox& box, const std::string& item) {
            const Bytes stored = Seal(item, PlainContainer(total, descriptor), u"right");
            // A descriptor whose margin overflows fails with Overflow; every other out-of-range
            // one fails with the algorithm's size message.
            return DecryptStored(box, Text(stored), overflows ? "Overflow" : SizeMessage(item));
          }};
}

std::vector<HostileCase> Cases() {
  // For 24-byte containers the rows use 13 and 4, which their names place one past each end of the
  // accepted range.
  std::vector<HostileCase> cases = {
      {"wrong password", BlockCipherItems(),
       [](const Sandbox& box, const std::string& item) {
         Attempt s = DecryptStored(box, Sealed(item, "secret text", u"right"), SizeMessage(item));
         s.password = "wrong";
         return s;
       }},
      {"file cut by one byte", BlockCipherItems(),
       [](const Sandbox& box, const std::string& item) {
         // One hundred bytes sealed, then the last byte dropped, so the length no longer fits the
         // container.
         std::string stored = Sealed(item, std::string(100, 'x'), u"right");
         stored.pop_back();
         return DecryptStored(box, stored, kSubscript);
       }},
      {"length not a multiple of 8", BlockCipherItems(),
       [](const Sandbox& box, const std::string& item) {
         // Twelve bytes sealed, then three more appended, which leaves a length that is not a
         // multiple of 8.
         return DecryptStored(box, Sealed(item, "twelve bytes", u"right") + "abc", kSubscript);
       }},
      {"empty file", BlockCipherItems(),
       [](const Sandbox& box, const std::string&) { return DecryptStored(box, "", kSubscript); }},
      Descriptor("size descriptor -1", 24, -1),
      Descriptor("negative size descriptor the margin lets through", 16, -3),
      Descriptor("huge size descriptor", 24, INT32_MAX),
      Descriptor("size descriptor so negative the margin overflows", 24, INT32_MIN, true),
      Descriptor("size descriptor one past the largest", 24, 24 - 11),
      Descriptor("size descriptor one below the smallest", 24, 24 - 20),
      {"a folder as source", AllItems(),
       [](const Sandbox& box, const std::string&) {
         // Encryption must refuse a folder before it tries to read it.
         const fs::path folder = box.Folder("folder");
         return Failing(Direction::kEncrypt, folder,
                        "Cannot read '" + folder.string() + "': it is not a regular file");
       }},
      {"a FIFO as source", AllItems(),
       [](const Sandbox& box, const std::string&) {
         // A FIFO is no regular file either, so it gets the folder's message.
         const fs::path fifo = box.Root() / "fifo";
         ::mkfifo(fifo.c_str(), 0644);
         return Failing(Direction::kEncrypt, fifo,
                        "Cannot read '" + fifo.string() + "': it is not a regular file");
       }},
      {"a missing source", AllItems(),
       [](const Sandbox& box, const std::string& item) {
         // The result an earlier decryption left must survive the failed attempt.
         box.Write("missing.DECRYPTED", "earlier result");
         Attempt missing = Failing(Direction::kDecrypt, box.Root() / "missing",
                                   MissingMessage(item, Direction::kDecrypt));
         missing.cause = "there is no file of that name: check its name and folder";
         return missing;
       }},
      {"an unreadable source", AllItems(),
       [](const Sandbox& box, const std::string& item) {
         // Unreadable only for a user whom file modes apply to, hence the true flag below.
         const fs::path source = box.Write("closed.txt", "text", fs::perms::none);
         box.Write(EncryptedName(source, item).filename().string(), "earlier result");
         return Failing(Direction::kEncrypt, source,
                        "Cannot open '" + source.string() + "': Permission denied");
       },
       true},
      {"a destination folder without write permission", AllItems(),
       [](const Sandbox& box, const std::string& item) {
         // The source is written first, then its folder is made read-only, so the source stays
         // readable but no result can be created beside it.
         box.Folder("locked");
         const fs::path source = box.Write("locked/plain.txt", "text");
         // The refusal names the destination path, not the source.
         fs::permissions(box.Root() / "locked", fs::perms(0555));
         return Failing(Direction::kEncrypt, source,
                        "Cannot write in the folder of '" + EncryptedName(source, item).string() +
                            "': Permission denied");
       },
       true},
      {"a read-only existing destination", AllItems(),
       [](const Sandbox& box, const std::string& item) {
         // A read-only destination; this row is not flagged, so it runs with the test's own
         // privileges.
         const fs::path source = box.Write("plain.txt", "text");
         const fs::path dest = EncryptedName(source, item);
         box.Write(dest.filename().string(), "earlier result", fs::perms(0444));
         return Failing(Direction::kEncrypt, source,
                        "Cannot replace '" + dest.string() + "': the file is read-only");
       }},
      {"the same file as source and destination", BlockCipherItems(),
       [](const Sandbox& box, const std::string& item) {
         // A wrong password with -o equal to the source: decryption fails, and the snapshot proves
         // the only copy is untouched.
         Attempt s = DecryptStored(box, Sealed(item, "secret text", u"right"), SizeMessage(item));
         s.password = "wrong";
         s.output = s.source;
         return s;
       }},
      {"a name with spaces and non-ASCII letters", BlockCipherItems(),
       [](const Sandbox& box, const std::string& item) {
         // The name ends in the item and ".ENCRYPTED", as a real container's would.
         Attempt s = DecryptStored(box, Sealed(item, "secret text", u"right"), SizeMessage(item),
                                   "Bericht für Jürgen – März 2024.txt" + item + ".ENCRYPTED");
         s.password = "wrong";
         return s;
       }},
  };
  // The first n bytes of a sealed empty text, for n from 1 to 15; each prefix fails with
  // Subscript.
  for (std::size_t n = 1; n <= 15; ++n) {
    cases.push_back({"a file of " + std::to_string(n) + " bytes", BlockCipherItems(),
                     [n](const Sandbox& box, const std::string& item) {
                       return DecryptStored(box, Sealed(item, "", u"right").substr(0, n),
                                            kSubscript);
                     }});
  }
  return cases;
}

// E.g. "decrypt -a Tea -p right -o out source"; -o appears only when the attempt sets it, and the
// source always comes last.
std::vector<std::string> CommandLine(const Attempt& s, const std::string& item) {
  std::vector<std::string> args = {s.dir == Direction::kEncrypt ? "encrypt" : "decrypt", "-a", item,
                                   "-p", s.password};
  if (s.output) {
    args.push_back("-o");
    args.push_back(s.output->string());
  }
  args.push_back(s.source.string());
  return args;
}

#ifndef ENCDEC_HOSTILE_NO_WINDOW
// The window's file action on the source; empty when it failed with exactly
// the message, else what it did instead.
std::string RunWindow(const Attempt& s, const std::string& item) {
  // A fresh form on a fake toolkit per attempt: the algorithm is selected, the password typed, and
  // the open dialog answers with the source.
  app::fake::FakeToolkit toolkit;
  app::MainForm form(toolkit, Algorithms());
  form.Load();
  toolkit.SelectItem(Utf8ToUtf16(item));
  toolkit.texts[app::Control::kPassword] = Utf8ToUtf16(s.password);
  toolkit.open_answers.push_back(s.source);
  // Some rows leave a result at the destination, so replacing it must not stop the action before
  // the failure under test.
  toolkit.replace_answer = app::ReplaceAction::kReplace;  // an existing result may be replaced
  if (s.dir == Direction::kEncrypt) {
    toolkit.Click(app::Control::kEncryptFile);
  } else {
    toolkit.Click(app::Control::kDecryptFile);
  }
  // Runs the queued background work, so the form has finished and shown its message box before the
  // checks.
  toolkit.FinishBackground();
  if (form.Busy()) return "the window is still busy";
  // Exactly one box is expected: the failure, and no prompt or second message.
  if (toolkit.boxes.size() != 1) return std::to_string(toolkit.boxes.size()) + " message boxes";
  // The system's own message stands alone (a refusal), or under "Details:"
  // after a headline in plain words.
  const std::string shown = Utf16ToUtf8(toolkit.boxes[0].text);
  const std::string details = Utf16ToUtf8(toolkit.boxes[0].details);
  // Passes if the box text is the message alone, or the details hold "Details: " followed by it.
  if (shown != s.message && details.find("Details: " + s.message) == std::string::npos) {
    return "the message was \"" + shown + "\" (" + details + ")";
  }
  if (!toolkit.boxes[0].title.empty()) return "the message box has a title";
  return "";
}
#endif

// Runs every row through the command line or the window and checks that no file changed, appeared
// or went, and that no partial file is left.
class HostileFiles : public ::testing::Test {
 protected:
  // Runs every row for every algorithm it applies to through run, which
  // returns what went wrong (empty for nothing), or nullopt when it could not
  // take the privileges away.
  void ForEveryCase(const std::function<std::optional<std::string>(const Attempt&,
                                                                   const std::string&, bool)>& run,
                    bool window) {
    for (const HostileCase& c : Cases()) {
      for (const std::string& item : c.items) {
        SCOPED_TRACE(c.name + ", " + item);
        Sandbox box;
        // Each algorithm gets its own sandbox, so one attempt's files cannot affect the next.
        const Attempt setup = c.prepare(box, item);
        // The window has no -o, so rows that need an output name are skipped there.
        if (window && setup.output) continue;
        const auto before = box.Snapshot();
        const std::optional<std::string> failure = run(setup, item, c.unprivileged);
        // nullopt means privileges could not be dropped; that holds for every algorithm, so the
        // row is recorded and its other algorithms skipped.
        if (!failure) {
          skipped_.push_back(c.name);
          break;
        }
        EXPECT_EQ(*failure, "");
        EXPECT_EQ(box.Snapshot(), before) << "a file changed, appeared or went";
        EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
      }
    }
    // The skip is reported only after all rows ran, so the rows that could run are still checked.
    if (!skipped_.empty()) {
      std::string names;
      for (const std::string& name : skipped_) names += "\n  " + name;
      GTEST_SKIP() << CannotDropPrivilegesReason() << "; skipped:" << names;
    }
  }

  std::vector<std::string> skipped_;
};

TEST_F(HostileFiles, EncdecFailsWithStatusOneAClearMessageAndTouchesNothing) {
  ForEveryCase(
      [](const Attempt& s, const std::string& item,
         bool unprivileged) -> std::optional<std::string> {
        // Rows that need a user whom file modes apply to are skipped when the privileges cannot be
        // dropped.
        if (unprivileged && !CannotDropPrivilegesReason().empty()) return std::nullopt;
        const Outcome r =
            RunRestricted(CommandLine(s, item), unprivileged ? AsNobody() : Restrictions{});
        // With a cause the error line reads "encdec: <source>: <message> (<cause>)", followed by a
        // newline.
        const std::string cause = s.cause.empty() ? "" : " (" + s.cause + ")";
        const std::string expected =
            "encdec: " + s.source.string() + ": " + s.message + cause + "\n";
        // A pass needs all three at once: status 1, no standard output and exactly the expected
        // error line.
        if (r.status == 1 && r.out.empty() && r.err == expected) return "";
        return "status " + std::to_string(r.status) + ", output \"" + r.out + "\", error \"" +
               r.err + "\"; wanted \"" + expected + "\"";
      },
      false);
}

#ifndef ENCDEC_HOSTILE_NO_WINDOW
TEST_F(HostileFiles, WindowShowsTheMessageAndTouchesNothing) {
  ForEveryCase(
      [](const Attempt& s, const std::string& item,
         bool unprivileged) -> std::optional<std::string> {
        if (!unprivileged) return RunWindow(s, item);
        // The window runs in a child process as nobody, so the test's own process keeps its
        // privileges.
        return RunInChild(AsNobody(), [&] { return RunWindow(s, item); });
      },
      true);
}
#endif

TEST_F(HostileFiles, NamesWithSpacesAndNonAsciiLettersRoundTrip) {
  Sandbox box;
  // Bytes 1, 2 and 255 beside UTF-8 text check that the contents go through as raw bytes.
  const std::string content = "Grüße, \x01\x02\xff and more";
  const fs::path plain = box.Write("Bericht für Jürgen – März 2024.txt", content);
  for (const std::string& item : AllItems()) {
    SCOPED_TRACE(item);
    // A non-ASCII password too, so the path and password encodings are both tested.
    const Outcome sealed = RunEncdec({"encrypt", "-a", item, "-p", "pässword", plain.string()});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const fs::path stored = EncryptedName(plain, item);
    // No -a is given here; decryption is asked for with the password alone.
    const Outcome opened = RunEncdec({"decrypt", "-p", "pässword", stored.string()});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(ReadFile(DecryptedName(stored)), content);
  }
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
}

TEST_F(HostileFiles, SameFileAsSourceAndDestinationIsReplacedByItsResult) {
  Sandbox box;
  const fs::path file = box.Write("in place.txt", "the only copy");
  for (const std::string& item : AllItems()) {
    SCOPED_TRACE(item);
    // Source and -o are the same path, so the result must replace the file it was made from.
    ASSERT_EQ(RunEncdec({"encrypt", "-a", item, "-p", "k", "-o", file, file}).status, 0);
    EXPECT_NE(ReadFile(file), "the only copy");
    // Decrypting in place the same way must give back the original text.
    ASSERT_EQ(RunEncdec({"decrypt", "-a", item, "-p", "k", "-o", file, file}).status, 0);
    EXPECT_EQ(ReadFile(file), "the only copy");
  }
  // In-place runs must also leave no temporary file behind.
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
}

}  // namespace
}  // namespace encdec::testing
