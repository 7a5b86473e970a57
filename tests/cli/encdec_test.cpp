// End-to-end tests of the encdec command: each runs the built program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "contract/container_stream.h"
#include "io/files.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec::testing {
namespace {

using testing::Hex;
using testing::SampleText;

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// 3 << 19 is 1,572,864 bytes; the progress-bar test shows that this size draws a bar on a terminal
// while 1000 bytes does not.
constexpr std::size_t kOverProgressMinimum = std::size_t{3} << 19;  // 1.5 MiB
// (5 << 19) + 3 is 2,621,443 bytes, which leaves a remainder of 3 when divided by 8, so the data
// ends partway through an 8-byte group as well as running past the chunk size.
constexpr std::size_t kOverTwoChunks = (std::size_t{5} << 19) + 3;  // 2.5 MiB and a bit
// Every usage error, which exits with status 2, must end standard error with this line;
// UsageErrorsExitWithTwoAndTouchNothing checks it for each case.
constexpr const char* kUsageHint = "Run \"encdec --help\" for usage.\n";

// Holds the address of each registered algorithm in registry order, so a test can loop over them
// all and pass one to LibraryDecrypt by dereferencing.
std::vector<const Algorithm*> AllAlgorithms() {
  std::vector<const Algorithm*> all;
  for (const Algorithm& a : Algorithms()) all.push_back(&a);
  return all;
}

// Copies each char into one byte, so no text encoding is applied in either direction.
Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The reverse of ToBytes: one char per byte, so binary results can be compared as strings.
std::string ToText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Reads in binary mode so no line ends are translated; a file that cannot be opened reads as
// empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is closed and the content is on disk by the end of this
// statement, before the program under test runs.
void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary).write(content.data(), std::ssize(content));
}

// Equal bytes; a difference is reported by its place, not by printing megabytes.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  // Equal strings need no scan.
  if (actual == expected) return ::testing::AssertionSuccess();
  // The four-iterator form stops at the shorter end. For "abc" against "abd" the offset is 2; for
  // "ab" against "abc" it is 2, the length of the prefix.
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected, first "
         << "difference at offset " << (diff.first - actual.begin());
}

// What the library gives back for data the program encrypted: proves the
// program used the named algorithm and the password as typed.
std::string LibraryDecrypt(const Algorithm& algorithm, std::string_view data,
                           std::u16string_view password) {
  // Works on a copy because DecryptByte changes the buffer in place; a fresh cipher object from
  // create() means no state is carried over from an earlier call.
  Bytes bytes = ToBytes(data);
  algorithm.create()->DecryptByte(bytes, PasswordBytes(password));
  return ToText(bytes);
}

// Each test gets its own sandbox folder, and every relative path a test gives the program is
// resolved against dir_.
class EncdecTest : public ::testing::Test {
 protected:
  // dir_ is set before any test body runs, and Make, Files and working-directory arguments all
  // depend on it.
  void SetUp() override { dir_ = box_.Root(); }

  // Writes the content and returns the full path. A name with a folder part needs that folder to
  // exist first, as the "sub" test shows.
  fs::path Make(const std::string& name, std::string_view content) const {
    WriteFile(dir_ / name, content);
    return dir_ / name;
  }
  // Lists every entry, folders included, as a path relative to dir_. The sorted set lets a test
  // compare the whole folder to an exact set and so catch leftover or temporary files.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.insert(fs::relative(entry.path(), dir_).string());
    }
    return names;
  }

  testing::Sandbox box_;
  fs::path dir_;
};

// ---- Files ---------------------------------------------------------------

TEST_F(EncdecTest, FilesComeBackExactlyForEveryAlgorithmAndLength) {
  // Every algorithm is tried with every size, encrypting a named file and decrypting the result
  // again.
  for (const Algorithm* algorithm : AllAlgorithms()) {
    const std::string item(algorithm->item);
    // 7, 8 and 9 sit just before, on and just after an 8-byte boundary; 0 is the empty file;
    // kOverProgressMinimum is large enough for a progress bar if one were shown.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                             std::size_t{9}, std::size_t{1000}, kOverProgressMinimum}) {
      SCOPED_TRACE(item + ", " + std::to_string(size) + " bytes");
      const std::string original = SampleText(size);
      // The same name "data" is used each round; the folder is emptied at the end of the round, so
      // no earlier result is left.
      const fs::path plain = Make("data", original);

      // "pass word" has 9 characters, the space included, which is why DES warns that only 8
      // count.
      Outcome encrypted = RunEncdec({"encrypt", "-a", item, "-p", "pass word", plain});
      // Silent on success: no progress bar when standard error is not a terminal;
      // only DES says that it uses 8 of the password's 9 characters.
      const std::string warning =
          item == "DES" ? "encdec: warning: DES uses only the first 8 characters of a password; "
                          "the rest does not count\n"
                        : "";
      // Success also means nothing on standard output, because the result goes to a file.
      EXPECT_EQ(encrypted.status, 0);
      EXPECT_EQ(encrypted.out, "");
      EXPECT_EQ(encrypted.err, warning);
      // The result's name is the source path, then the item text, then ".ENCRYPTED". For item
      // "Tea" and source ".../data" it is ".../dataTea.ENCRYPTED".
      const fs::path sealed = plain.string() + item + ".ENCRYPTED";
      // Decrypting with the library rather than the program makes sure the file really is the
      // named algorithm under this password.
      EXPECT_TRUE(SameBytes(LibraryDecrypt(*algorithm, ReadFile(sealed), u"pass word"), original));

      // No -a is given, so the program has to take the algorithm from the ".ENCRYPTED" name.
      Outcome decrypted = RunEncdec({"decrypt", "-p", "pass word", sealed});
      EXPECT_EQ(decrypted.status, 0);
      // The two streams are joined so the warning may appear on either one, but nothing else may
      // appear at all.
      EXPECT_EQ(decrypted.out + decrypted.err, warning);
      EXPECT_TRUE(SameBytes(ReadFile(sealed.string() + ".DECRYPTED"), original));
      // Recreating the empty folder keeps the next round's Files() view and output names free of
      // this round's results.
      fs::remove_all(dir_);
      fs::create_directory(dir_);
    }
  }
}

// The algorithm name may be typed in any case and with any spacing, yet the output file always
// carries the registered item text.
TEST_F(EncdecTest, OutputNamesFollowTheItemTextHoweverItIsTyped) {
  fs::create_directory(dir_ / "sub");
  Make("sub/report.doc", "some text");
  for (const Algorithm& algorithm : Algorithms()) {
    const std::string item(algorithm.item);
    std::string compact, loose;
    // compact is lowercase with the spaces dropped, so "Crypto API" becomes "cryptoapi". loose is
    // uppercase with a space after each character, so "Tea" becomes "T E A ".
    for (char c : item) {
      if (c != ' ') compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      loose += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      loose += ' ';
    }
    for (const std::string& typed : {item, compact, loose}) {
      SCOPED_TRACE("-a \"" + typed + "\"");
      // A relative name: the result lands beside the source.
      Outcome r = RunEncdec({"encrypt", "-a", typed, "-p", "k", "sub/report.doc"}, {}, dir_);
      // The expected name uses item, not typed, so the registry spelling must win over what was
      // typed.
      const std::string sealed = "sub/report.doc" + item + ".ENCRYPTED";
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::exists(dir_ / sealed));
      // Decrypting without -a reads the algorithm back from that name.
      r = RunEncdec({"decrypt", "-p", "k", sealed}, {}, dir_);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadFile(dir_ / (sealed + ".DECRYPTED")), "some text");
      // Both results are removed so the next spelling cannot pass by finding an earlier file.
      fs::remove(dir_ / sealed);
      fs::remove(dir_ / (sealed + ".DECRYPTED"));
    }
  }
}

TEST_F(EncdecTest, OutputOptionNamesTheResultOfASingleFile) {
  const fs::path plain = Make("report.doc", "some text");
  // -o is relative to dir_, the working directory given to RunEncdec.
  Outcome r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "-o", "sealed", plain}, {}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunEncdec({"decrypt", "-a", "Tea", "-p", "k", "-o", "opened", "sealed"}, {}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "opened"), "some text");
  // Exactly three entries: with -o, neither the default ".ENCRYPTED" nor the default ".DECRYPTED"
  // name may appear.
  EXPECT_EQ(Files(), (std::set<std::string>{"report.doc", "sealed", "opened"}));
}

TEST_F(EncdecTest, SeveralFilesRunInTurnAndOneFailureDoesNotStopTheRest) {
  Make("a.txt", "first");
  Make("b.txt", "second");
  // The missing file sits between two good ones to show that work goes on after a failure.
  Outcome r =
      RunEncdec({"encrypt", "-a", "tea", "-p", "k", "a.txt", "missing.txt", "b.txt"}, {}, dir_);
  // One failed file is enough for status 1, even though two succeeded.
  EXPECT_EQ(r.status, 1);
  // The per-file message is followed by a summary line that counts done, failed and skipped files.
  EXPECT_EQ(r.err,
            "encdec: missing.txt: Error in TEA EncryptFile procedure (Source file does not "
            "exist). (there is no file of that name: check its name and folder)\nencdec: 2 done, "
            "1 failed, 0 skipped\n");
  // Both good files were encrypted, and the names carry "Tea" although "tea" was typed.
  EXPECT_EQ(Files(),
            (std::set<std::string>{"a.txt", "b.txt", "a.txtTea.ENCRYPTED", "b.txtTea.ENCRYPTED"}));

  // Each name gives its own algorithm. RC4's "second" is too short to be
  // judged: decrypted, but not verified, which the exit status says.
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "rc4", "-p", "k", "b.txt"}, {}, dir_).status, 0);
  // Each file is decrypted with the algorithm read from its own name: Tea for the first, RC4 for
  // the second.
  r = RunEncdec({"decrypt", "-p", "k", "a.txtTea.ENCRYPTED", "b.txtRC4.ENCRYPTED"}, {}, dir_);
  // Status 3 means that every file was done but at least one could not be verified.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "encdec: 2 done, 0 failed, 0 skipped; 1 not verified\n");
  EXPECT_EQ(ReadFile(dir_ / "a.txtTea.ENCRYPTED.DECRYPTED"), "first");
  EXPECT_EQ(ReadFile(dir_ / "b.txtRC4.ENCRYPTED.DECRYPTED"), "second");

  // Standard input takes its turn among the files.
  const std::string piped = RunEncdec({"encrypt", "-a", "rc4", "-p", "k"}, "piped").out;
  // "-" follows a file, so standard input is decrypted in its turn; the RC4 file still makes the
  // status 3.
  r = RunEncdec({"decrypt", "-a", "RC4", "-p", "k", "b.txtRC4.ENCRYPTED", "-"}, piped, dir_);
  EXPECT_EQ(r.status, 3) << r.err;
  // Only the standard-input result reaches standard output; the file's result goes to its
  // ".DECRYPTED" file.
  EXPECT_EQ(r.out, "piped");
}

// ---- Standard input and output --------------------------------------------

TEST_F(EncdecTest, StandardInputGoesToStandardOutputWithEveryByteKept) {
  // The CR LF pair and the 0x1A byte would be changed or cut short by any text-mode handling, so
  // they show the data is copied exactly.
  const std::string original = SampleText(4096) + "\r\n\x1a";
  for (const Algorithm* algorithm : AllAlgorithms()) {
    const std::string item(algorithm->item);
    // Standard input is given twice: once by naming no FILE and once by naming "-".
    for (const std::vector<std::string>& source :
         {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
      SCOPED_TRACE(item + (source.empty() ? " without FILE" : " with -"));
      std::vector<std::string> args = {"encrypt", "-a", item, "-p", "k"};
      args.insert(args.end(), source.begin(), source.end());
      Outcome encrypted = RunEncdec(args, original, dir_);
      EXPECT_EQ(encrypted.status, 0);
      EXPECT_EQ(encrypted.err, "");
      EXPECT_EQ(LibraryDecrypt(*algorithm, encrypted.out, u"k"), original);

      // Only the verb changes, so decrypt gets the same algorithm, password and source form.
      args[0] = "decrypt";
      Outcome decrypted = RunEncdec(args, encrypted.out, dir_);
      EXPECT_EQ(decrypted.status, 0);
      EXPECT_EQ(decrypted.out, original);
      // Standard input to standard output must create nothing in the folder.
      EXPECT_TRUE(Files().empty());
    }
  }
}

TEST_F(EncdecTest, StandardInputFromAPipeOrAFileStreamsPastTheChunkSize) {
  const std::string original = SampleText(kOverTwoChunks);
  const std::string skipped = "read before encdec starts";
  // The file holds a prefix and then the data; only the data should be encrypted.
  const fs::path redirected = Make("redirected", skipped + original);
  for (const Algorithm* algorithm : AllAlgorithms()) {
    const std::string item(algorithm->item);
    SCOPED_TRACE(item);
    // A file whose first bytes were already read, as in { head -c N; encdec; } < FILE
    Encdec from_file({"encrypt", "-a", item, "-p", "k"},
                     {Stream::kFile, Stream::kPipe, Stream::kPipe, redirected,
                      static_cast<off_t>(skipped.size())});
    const Outcome encrypted = from_file.Finish();
    EXPECT_EQ(encrypted.status, 0);
    EXPECT_EQ(encrypted.err, "");
    EXPECT_TRUE(SameBytes(LibraryDecrypt(*algorithm, encrypted.out, u"k"), original));

    // Decryption takes the ciphertext through a pipe, so both stream kinds are covered for each
    // algorithm.
    const Outcome decrypted = RunEncdec({"decrypt", "-a", item, "-p", "k"}, encrypted.out);
    EXPECT_EQ(decrypted.status, 0);
    EXPECT_EQ(decrypted.err, "");
    EXPECT_TRUE(SameBytes(decrypted.out, original));
  }
}

TEST_F(EncdecTest, BlockCiphersGatherPipedInputInATemporaryFileThatHasNoName) {
  const std::string original = SampleText(kOverTwoChunks);
  fs::create_directory(dir_ / "tmp");
  // TMPDIR points to a folder inside the sandbox, so any temporary file would show in Files().
  const std::string tmpdir = "TMPDIR=" + (dir_ / "tmp").string();
  Encdec program({"encrypt", "-a", "Tea", "-p", "k"}, {}, {}, {tmpdir});
  program.Send(original);
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(SameBytes(LibraryDecrypt(*FindAlgorithm("Tea"), r.out, u"k"), original));
  // Only the empty "tmp" folder is left: the gathered input had no name that could remain.
  EXPECT_EQ(Files(), std::set<std::string>{"tmp"});

  // Without a place for it, the block ciphers cannot take a pipe; RC4 needs none.
  const std::string missing = "TMPDIR=" + (dir_ / "missing").string();
  // A TMPDIR that does not exist leaves nowhere to gather a pipe, so Tea fails at once with status
  // 1.
  Outcome refused = RunEncdec({"encrypt", "-a", "Tea", "-p", "k"}, "abc", {}, {missing});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "encdec: Cannot create a temporary file in '" +
                             (dir_ / "missing").string() + "': No such file or directory\n");
  Outcome streamed = RunEncdec({"encrypt", "-a", "RC4", "-p", "k"}, "abc", {}, {missing});
  EXPECT_EQ(streamed.status, 0);
  // RC4 streams straight through, and its output has the same length as its 3-byte input.
  EXPECT_EQ(streamed.out.size(), 3u);
}

TEST_F(EncdecTest, WrongPasswordOnStandardInputFailsBeforeAnyOutput) {
  const std::string sealed =
      RunEncdec({"encrypt", "-a", "Tea", "-p", "right"}, SampleText(kOverTwoChunks)).out;
  // The input is over 2.5 MiB, more than one chunk, and the password is wrong.
  const Outcome r = RunEncdec({"decrypt", "-a", "Tea", "-p", "wrong"}, sealed);
  EXPECT_EQ(r.status, 1);
  // Nothing reaches standard output: the size check fails before any decrypted byte is written,
  // despite the input's size.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "encdec: Incorrect size descriptor in TEA decryption (wrong password, wrong algorithm, "
            "or a damaged file)\n");
}

TEST_F(EncdecTest, InputLargerThanAContainerHoldsIsRefusedAtOnce) {
  const fs::path huge = dir_ / "huge";
  // An empty file is made first, then grown to one byte past kMaxContainerData. It is sparse, so
  // the test uses almost no disk.
  std::ofstream(huge).close();
  fs::resize_file(huge, static_cast<std::uintmax_t>(kMaxContainerData) + 1);  // sparse
  const std::string message =
      "The input is too large for TEA: its container holds at most 2147483628 bytes\n";

  Outcome r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "huge"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "encdec: huge: " + message);
  // The refusal comes before any output file is created.
  EXPECT_EQ(Files(), std::set<std::string>{"huge"});

  // The same file given as standard input gets the same refusal, without the file-name prefix in
  // the message.
  Encdec from_file({"encrypt", "-a", "Tea", "-p", "k"},
                   {Stream::kFile, Stream::kPipe, Stream::kPipe, huge});
  r = from_file.Finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "encdec: " + message);
}

// ---- Stop signals ------------------------------------------------------------

TEST_F(EncdecTest, StopSignalDuringAFileLeavesNoUnfinishedResult) {
  struct Case {
    const char* item;
    Direction direction;
    int signal_number;
  };
  // KILL is seen by no handler: the unfinished result has no name to leave behind.
  const Case cases[] = {
      {"Tea", Direction::kEncrypt, SIGINT},         {"RC4", Direction::kDecrypt, SIGTERM},
      {"SkipJack", Direction::kEncrypt, SIGTERM},   {"BlowFish", Direction::kEncrypt, SIGHUP},
      {"Crypto API", Direction::kEncrypt, SIGQUIT}, {"DES", Direction::kEncrypt, SIGKILL}};
  const fs::path big = dir_ / "big";
  std::ofstream(big).close();
  // 1 << 30 is 1 GiB. Reading the sparse holes is quick, while the output takes long enough to
  // still be running when the signal arrives.
  fs::resize_file(big, std::uintmax_t{1} << 30);  // sparse: read fast, written slowly enough
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + ::strsignal(c.signal_number));
    const bool encrypt = c.direction == Direction::kEncrypt;
    // Standard input is /dev/null and the source is named, so only the file path is being tested.
    Encdec program({encrypt ? "encrypt" : "decrypt", "-a", c.item, "-p", "k", "big"},
                   {Stream::kDevNull, Stream::kPipe, Stream::kPipe}, dir_);
    // The program must have read 4 MiB (4 << 20), so it is surely partway through the file when
    // signalled.
    ASSERT_TRUE(program.WaitForRead(std::uint64_t{4} << 20));
    program.Signal(c.signal_number);
    const Outcome r = program.Finish();
    // The status follows the shell rule of 128 plus the signal number; SIGINT, for example, gives
    // 130.
    EXPECT_EQ(r.status, 128 + c.signal_number);
    EXPECT_EQ(r.out + r.err, "");
    // Only the source is left: no output and no temporary file.
    EXPECT_EQ(Files(), std::set<std::string>{"big"});
  }
}

TEST_F(EncdecTest, StopSignalWhileStandardInputIsIdleEndsTheProgram) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal_number));
    Encdec program({"encrypt", "-a", "RC4", "-p", "k"});
    // 1 << 20 is 1,048,576 bytes, sent without closing standard input so the program is left
    // waiting for more.
    const std::string first_chunk = SampleText(std::size_t{1} << 20);
    program.Send(first_chunk);
    // Its output shows that the program is at work, and then waits for more.
    ASSERT_TRUE(program.WaitForOutput(first_chunk.size()));
    program.Signal(signal_number);
    const Outcome r = program.Finish();
    EXPECT_EQ(r.status, 128 + signal_number);
    // Output already written is kept, and its length is exactly that of the one chunk sent.
    EXPECT_EQ(r.out.size(), first_chunk.size());
    EXPECT_EQ(r.err, "");
  }
}

// ---- Texts -----------------------------------------------------------------

TEST_F(EncdecTest, TextIsEncryptedToLowercaseHexAndBack) {
  for (const Algorithm* algorithm : AllAlgorithms()) {
    const std::string item(algorithm->item);
    // The cases are plain ASCII, non-ASCII characters the code page can hold, the empty text, and
    // control characters.
    for (const std::string text : {"hello", "Grüße, 10 €", "", "tab\tand\x01"}) {
      SCOPED_TRACE(item + " \"" + text + "\"");
      Outcome encrypted = RunEncdec({"encrypt", "-a", item, "-p", "k", "--text", text});
      EXPECT_EQ(encrypted.status, 0);
      EXPECT_EQ(encrypted.err, "");
      // Only lowercase hex digits followed by one newline are allowed.
      ASSERT_THAT(encrypted.out, MatchesRegex("[0-9a-f]*\n"));
      const std::string hex = encrypted.out.substr(0, encrypted.out.size() - 1);
      // The hex is the encryption of the text's code-page bytes.
      EXPECT_EQ(LibraryDecrypt(*algorithm, ToText(Hex(hex)), u"k"),
                ToText(ToAnsi(Utf8ToUtf16(text))));

      Outcome decrypted = RunEncdec({"decrypt", "-a", item, "-p", "k", "--text", hex});
      EXPECT_EQ(decrypted.status, 0);
      // Decryption prints the text back in UTF-8, followed by a newline.
      EXPECT_EQ(decrypted.out, text + "\n");
    }
  }
  const std::string hex = RunEncdec({"encrypt", "-a", "RC4", "-p", "k", "--text", "Ab"}).out;
  std::string upper = hex.substr(0, hex.size() - 1);
  // Uppercasing the same digits shows that decryption accepts hex in either case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(RunEncdec({"decrypt", "-a", "RC4", "-p", "k", "--text", upper}).out, "Ab\n");
}

TEST_F(EncdecTest, TextOutsideTheCodePageIsRefused) {
  // 日 has no place in Windows-1252, so encryption is refused before anything is printed.
  Outcome r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "--text", "日本"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "encdec: The text holds the character 日 (U+65E5), which the Windows-1252 code page "
            "cannot represent\n");
}

// ---- Passwords -------------------------------------------------------------

TEST_F(EncdecTest, PasswordFileGivesItsFirstLineWithoutTheLineEnd) {
  const std::string expected =
      RunEncdec({"encrypt", "-a", "RC4", "-p", "pass word", "--text", "abc"}).out;
  // The three files share the first line "pass word": with no line end, with LF, and with CR LF
  // followed by another line. Each must give the same ciphertext as -p.
  for (const std::string content : {"pass word", "pass word\n", "pass word\r\nnext line\n"}) {
    SCOPED_TRACE(content);
    const fs::path file = Make("password", content);
    Outcome r = RunEncdec({"encrypt", "-a", "RC4", "--password-file", file, "--text", "abc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
  }
}

TEST_F(EncdecTest, NoPasswordIsAcceptedWhenAskedForByName) {
  for (const Algorithm* algorithm : AllAlgorithms()) {
    const std::string item(algorithm->item);
    SCOPED_TRACE(item);
    // --no-password must work for every algorithm, and decryption must accept it the same way.
    Outcome encrypted = RunEncdec({"encrypt", "-a", item, "--no-password", "--text", "abc"});
    EXPECT_EQ(encrypted.status, 0) << encrypted.err;
    const std::string hex = encrypted.out.substr(0, encrypted.out.size() - 1);
    EXPECT_EQ(RunEncdec({"decrypt", "-a", item, "--no-password", "--text", hex}).out, "abc\n");
  }
}

// ---- Exit status and messages ----------------------------------------------

TEST_F(EncdecTest, UsageErrorsExitWithTwoAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    // An empty message means that only the "encdec: " opening and the usage hint are checked.
    std::string message;  // first line of standard error; empty: any "encdec: " line
  };
  const Case cases[] = {
      {{}, ""},
      {{"frobnicate"}, ""},
      {{"encrypt", "--bogus"}, ""},
      {{"encrypt", "-a", "Tea"}, ""},  // -a without a password and no terminal
      {{"encrypt", "-a", "Tea", "-p", "k", "--password-file", "plain.txt"}, ""},
      {{"encrypt", "-p", "k", "plain.txt"}, "encrypt needs -a ITEM (see \"encdec list\")"},
      {{"encrypt", "-a", "AES", "-p", "k", "plain.txt"},
       "unknown algorithm \"AES\"; the algorithms are BlowFish, Crypto API, DES, Gost, RC4, "
       "SkipJack, Tea, age"},
      {{"encrypt", "-a", "Tea", "plain.txt"},
       "no password given and no terminal to ask on: give -p, --password-file, --password-env or "
       "--password-fd"},

      {{"decrypt", "-p", "k"}, "decrypting standard input needs -a ITEM"},
      {{"decrypt", "-p", "k", "--text", "00"}, "decrypt --text needs -a ITEM"},
      {{"decrypt", "-a", "Tea", "-p", "k", "--text", "abc"},
       "decrypt --text takes the hexadecimal text that encrypt --text prints"},
      {{"decrypt", "-a", "Tea", "-p", "k", "--text", "zz"},
       "decrypt --text takes the hexadecimal text that encrypt --text prints"},
      {{"encrypt", "-a", "Tea", "-p", "k", "--text", "t", "plain.txt"},
       "--text takes neither FILE, -o nor --recursive"},
      {{"encrypt", "-a", "Tea", "-p", "k", "-o", "out", "plain.txt", "plain.txt"},
       "-o names the output of a single FILE"},
      {{"encrypt", "-a", "Tea", "-p", "k", "-o", ""},
       "-o takes a file name, or - for standard output"},
      {{"encrypt", "-a", "Tea", "-p", "k", "-", "-"}, "standard input (-) can be read only once"},
      {{"encrypt", "-a", "Tea", "--password-env", "ENCDEC_UNSET_VARIABLE", "plain.txt"},
       "--password-env: the variable ENCDEC_UNSET_VARIABLE is not set"},
      {{"convert", "-a", "Tea", "-p", "k", "--to-passphrase-fd", "57", "plain.txt"},
       "--to-passphrase-fd 57 is not an open descriptor"},
  };
  // plain.txt exists, so the cases that name it fail on their usage and not on a missing file.
  Make("plain.txt", "text");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Standard input always has data, so a case that reads it does not hang and still has to fail
    // as a usage error.
    Outcome r = RunEncdec(c.args, "input", dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    if (c.message.empty()) {
      EXPECT_THAT(r.err, StartsWith("encdec: "));
      EXPECT_THAT(r.err, EndsWith(kUsageHint));
    } else {
      EXPECT_EQ(r.err, "encdec: " + c.message + "\n" + kUsageHint);
    }
    // No usage error may create, change or remove a file.
    EXPECT_EQ(Files(), std::set<std::string>{"plain.txt"});
  }
}

TEST_F(EncdecTest, HelpVersionAndListAnswerOnStandardOutput) {
  std::string items;
  for (const Algorithm& a : Algorithms()) items += std::string(a.item) + "\n";
  // The registry's seven items and their order are fixed here, and list must print them in this
  // order.
  EXPECT_EQ(items, "BlowFish\nCrypto API\nDES\nGost\nRC4\nSkipJack\nTea\n");

  Outcome list = RunEncdec({"list"});
  EXPECT_EQ(list.status, 0);
  // list prints "age" after the registry's items.
  EXPECT_EQ(list.out, items + "age\n");  // the way out, after the seven
  Outcome version = RunEncdec({"--version"});
  EXPECT_EQ(version.status, 0);
  // "encdec " and ENCDEC_VERSION are joined as adjacent string literals, so the macro has to be a
  // string literal.
  EXPECT_EQ(version.out, "encdec " ENCDEC_VERSION "\n");
  // Bare --help has to mention the encrypt command; a command's own --help has to mention
  // --password-file.
  for (const std::string command : {"", "encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {"--help"};
    if (!command.empty()) args.insert(args.begin(), command);
    Outcome help = RunEncdec(args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, HasSubstr(command.empty() ? "encrypt" : "--password-file"));
  }
}

TEST_F(EncdecTest, WrongPasswordFailsWithTheCiphersMessageAndKeepsTheDestination) {
  Make("a.txt", "secret text");
  ASSERT_EQ(RunEncdec({"encrypt", "-a", "Tea", "-p", "right", "a.txt"}, {}, dir_).status, 0);
  // A result already in place where decryption would write.
  Make("a.txtTea.ENCRYPTED.DECRYPTED", "earlier result");
  Outcome r = RunEncdec({"decrypt", "-p", "wrong", "a.txtTea.ENCRYPTED"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("encdec: a.txtTea.ENCRYPTED: "));
  EXPECT_THAT(r.err, HasSubstr("TEA"));
  // The earlier result survives the failed decryption unchanged.
  EXPECT_EQ(ReadFile(dir_ / "a.txtTea.ENCRYPTED.DECRYPTED"), "earlier result");
  // Three entries: the source, the ciphertext and the untouched earlier result.
  EXPECT_EQ(Files().size(), 3u);
}

TEST_F(EncdecTest, PasswordProblemsFailBeforeAnythingIsWritten) {
  Make("a.txt", "text");
  Outcome r = RunEncdec({"encrypt", "-a", "RC4", "-p", "日本", "a.txt"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "encdec: The password holds the character 日 (U+65E5), which the Windows-1252 code "
            "page cannot represent\n");
  r = RunEncdec({"encrypt", "-a", "RC4", "--password-file", "nothing", "a.txt"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "encdec: Cannot open 'nothing': No such file or directory\n");
  // A lone 0xFF byte can never occur in UTF-8.
  r = RunEncdec({"encrypt", "-a", "RC4", "-p", "\xff", "a.txt"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "encdec: The password is not valid UTF-8\n");
  // None of the three password failures writes anything.
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

// ---- Failed writes ---------------------------------------------------------

TEST_F(EncdecTest, FailedWriteLeavesAnExistingDestinationUnchanged) {
  const fs::path plain = Make("a.txt", "new text");
  const fs::path dest = Make("a.txtTea.ENCRYPTED", "old content");
  // Read-only for all, so the program cannot replace the destination's content.
  fs::permissions(dest, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Outcome r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "a.txt"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("encdec: a.txt: "));
  EXPECT_THAT(r.err, HasSubstr("read-only"));
  EXPECT_EQ(ReadFile(dest), "old content");
  // No unfinished temporary file is left behind.
  EXPECT_EQ(Files(), (std::set<std::string>{"a.txt", "a.txtTea.ENCRYPTED"}));

  // The folder for -o does not exist, so the output cannot be created.
  r = RunEncdec({"encrypt", "-a", "Tea", "-p", "k", "-o", "no/such/folder/out", "a.txt"}, {}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("encdec: a.txt: "));
  EXPECT_THAT(r.err, HasSubstr("No such file or directory"));
  EXPECT_EQ(Files(), (std::set<std::string>{"a.txt", "a.txtTea.ENCRYPTED"}));
}

TEST_F(EncdecTest, FailedWriteToStandardOutputIsReported) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encrypt", "-a", "RC4", "-p", "k"},
        std::vector<std::string>{"encrypt", "-a", "RC4", "-p", "k", "--text", "abc"},
        std::vector<std::string>{"list"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // /dev/full fails every write with ENOSPC, so each command's output fails, whether it is
    // streamed data, hex text or the list.
    Encdec program(args, {Stream::kPipe, Stream::kDevFull, Stream::kPipe});
    // The input is sent to all three commands; list has no use for it.
    program.Send("some input");
    Outcome r = program.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "encdec: Cannot write standard output: No space left on device\n");
  }
}

// ---- Terminal ----------------------------------------------------------------

TEST_F(EncdecTest, PasswordIsAskedForOnTheTerminalWithoutEcho) {
  const std::string expected =
      RunEncdec({"encrypt", "-a", "RC4", "-p", "pass word", "--text", "abc"}).out;
  // Standard input is a terminal, so the program can prompt there for a password.
  const Streams on_terminal{Stream::kTerminal, Stream::kPipe, Stream::kPipe};

  Encdec encrypt({"encrypt", "-a", "RC4", "--text", "abc"}, on_terminal);
  // Encrypt asks twice and checks that both answers match before going on.
  ASSERT_TRUE(encrypt.WaitForTerminal("Password: "));
  encrypt.Type("pass word\n");
  ASSERT_TRUE(encrypt.WaitForTerminal("Password again: "));
  encrypt.Type("pass word\n");
  Outcome r = encrypt.Finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  // Neither typed password may appear in the terminal transcript, so echo was off.
  EXPECT_THAT(r.terminal, Not(HasSubstr("pass")));

  Encdec decrypt({"decrypt", "-a", "RC4", "--text", expected.substr(0, expected.size() - 1)},
                 on_terminal);
  ASSERT_TRUE(decrypt.WaitForTerminal("Password: "));
  decrypt.Type("pass word\n");
  r = decrypt.Finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "abc\n");
  // Decrypt asks only once: there is no "again" prompt.
  EXPECT_THAT(r.terminal, Not(HasSubstr("again")));

  Encdec mismatch({"encrypt", "-a", "RC4", "--text", "abc"}, on_terminal);
  ASSERT_TRUE(mismatch.WaitForTerminal("Password: "));
  mismatch.Type("pass word\n");
  ASSERT_TRUE(mismatch.WaitForTerminal("Password again: "));
  mismatch.Type("pass ward\n");
  r = mismatch.Finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, EndsWith("encdec: the passwords do not match\n"));

  // An empty line, or the end of input, is no password: refused, not taken as none.
  for (const char* typed : {"\n", "\x04"}) {
    Encdec empty({"encrypt", "-a", "RC4", "--text", "abc"}, on_terminal);
    ASSERT_TRUE(empty.WaitForTerminal("Password: "));
    empty.Type(typed);
    r = empty.Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("encdec: the password is empty"));
  }
}

TEST_F(EncdecTest, ProgressBarOnlyOnATerminalForLargeWorkUnlessQuiet) {
  struct Case {
    std::size_t size;
    bool quiet;
    bool bar;
  };
  // Large work shows a bar, --quiet hides it, and 1000 bytes is too small for a bar at all.
  const Case cases[] = {{kOverProgressMinimum, false, true},
                        {kOverProgressMinimum, true, false},
                        {1000, false, false}};
  // Only standard error is a terminal; that is where the bar is drawn.
  const Streams bar_on_terminal{Stream::kDevNull, Stream::kPipe, Stream::kTerminal};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.quiet ? " --quiet" : ""));
    const fs::path plain = Make("data", SampleText(c.size));
    std::vector<std::string> args = {"encrypt", "-a", "Tea", "-p", "k", plain};
    if (c.quiet) args.push_back("--quiet");
    Encdec program(args, bar_on_terminal);
    Outcome r = program.Finish();
    EXPECT_EQ(r.status, 0);
    if (c.bar) {
      EXPECT_THAT(r.terminal, HasSubstr("Encrypting data ["));
      EXPECT_THAT(r.terminal, HasSubstr("] 100%"));
      // The bar ends with a carriage return and the ESC [K erase-line sequence, so no bar is left
      // on the screen.
      EXPECT_THAT(r.terminal, EndsWith("\r\x1b[K"));  // erased when done
    } else {
      EXPECT_EQ(r.terminal, "");
    }
  }

  // Standard input has a bar when its length is known: a file, or a pipe
  // gathered first for a block cipher.
  const fs::path plain = Make("data", SampleText(kOverProgressMinimum));
  // RC4 with standard input redirected from a file: the size is known, so a bar appears.
  Encdec from_file({"encrypt", "-a", "RC4", "-p", "k"},
                   {Stream::kFile, Stream::kPipe, Stream::kTerminal, plain});
  EXPECT_THAT(from_file.Finish().terminal, HasSubstr("Encrypting standard input ["));
  // Tea gathers the pipe into a temporary file first, so the size is known by the time encryption
  // starts.
  Encdec piped({"encrypt", "-a", "Tea", "-p", "k"},
               {Stream::kPipe, Stream::kPipe, Stream::kTerminal});
  piped.Send(SampleText(kOverProgressMinimum));
  EXPECT_THAT(piped.Finish().terminal, HasSubstr("] 100%"));
  // RC4 streams a pipe whose length it never learns, so no bar is drawn.
  Encdec unknown({"encrypt", "-a", "RC4", "-p", "k"},
                 {Stream::kPipe, Stream::kPipe, Stream::kTerminal});
  unknown.Send(SampleText(kOverProgressMinimum));
  EXPECT_EQ(unknown.Finish().terminal, "");
}

}  // namespace
}  // namespace encdec::testing
