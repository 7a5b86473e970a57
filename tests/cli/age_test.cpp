// The age format through the built encdec program, and with the real age
// and age-keygen (Debian's age) on the other side.
#include "formats/age/age.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ciphers/naming.h"
#include "ciphers/registry.h"
#include "testing/age_vectors.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/streams.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Sizes reach across age's 64 KiB payload chunks: empty, one byte, one below, at and one above
// 65536 bytes, exactly two chunks (128 << 10 = 131072), and 3 MiB plus 7 bytes so the last chunk
// is short.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 128 << 10, (3 << 20) + 7};

// True only when both the age and age-keygen programs exist at their build-configured paths; the
// interop tests need both.
bool HaveAge() {
  return fs::exists(AGE_PROGRAM) && fs::exists(AGE_KEYGEN_PROGRAM);
}

// Fails the test rather than skipping it, so a machine without age cannot pass the interop tests
// silently; GTEST_FAIL returns from the test body, so nothing after it runs.
#define REQUIRE_AGE()                                                       \
  if (!HaveAge())                                                           \
  GTEST_FAIL() << "age and age-keygen are not installed (scripts/setup.sh " \
                  "installs them)"

// Runs age (or age-keygen); fails the test when it does not succeed.
Outcome Age(const std::vector<std::string>& args, const char* program = AGE_PROGRAM) {
  // A failure is recorded with EXPECT rather than ASSERT, so the caller still gets the outcome and
  // the test goes on to its own checks.
  const Outcome r = RunProgram(program, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

// Runs encdec with input as its standard input and records a non-zero status as a failure; callers
// read out or err from the returned outcome.
Outcome EncdecOk(const std::vector<std::string>& args, std::string_view input = {}) {
  const Outcome r = RunEncdec(args, input);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

// The public key of an identity file, as age-keygen -y prints it.
std::string RecipientOf(const fs::path& identity) {
  // If age-keygen fails, Age has already recorded it and out is empty, so the emptiness check
  // below keeps back() off an empty string.
  std::string recipient = Age({"-y", identity.string()}, AGE_KEYGEN_PROGRAM).out;
  // One trailing newline is dropped so the recipient can be passed as a single -r argument.
  if (!recipient.empty() && recipient.back() == '\n') recipient.pop_back();
  return recipient;
}

// A new identity in the file key, made by encdec keygen; returns its recipient.
std::string NewIdentity(const fs::path& key) {
  // The key file is written by encdec itself; its recipient then comes from encdec keygen -y, not
  // from age-keygen.
  EncdecOk({"keygen", "-o", key.string()});
  std::string recipient = EncdecOk({"keygen", "-y", key.string()}).out;
  if (!recipient.empty() && recipient.back() == '\n') recipient.pop_back();
  return recipient;
}

// ---- The CCTV vectors, through the command ----------------------------------------

TEST(AgeCommand, EveryVectorDecryptsOrFailsLeavingNoOutput) {
  // Counts the vectors actually run, so a missing or shorter vector list fails at the end instead
  // of passing with nothing checked.
  int checked = 0;
  for (const std::string& name : AgeVectorNames()) {
    SCOPED_TRACE(name);
    const AgeVector vector = ReadAgeVector(name);
    std::string identities;
    // All identity fields of a vector go into one key file, one per line, so a vector with several
    // identities tries them all.
    for (const std::string& identity : vector.All("identity")) identities += identity + "\n";
    Sandbox box;
    const fs::path file = box.Write("vector.age", TextOf(vector.file));
    // Output goes to a named file so a failed vector can be checked for having left it behind.
    std::vector<std::string> args = {"decrypt", "-o", (box.Root() / "out").string()};
    std::vector<std::string> environment;
    if (!identities.empty()) {
      args.push_back("-i");
      args.push_back(box.Write("key.txt", identities).string());
    }
    // A passphrase vector reaches encdec through an environment variable named by --password-env.
    if (const std::string passphrase = vector.Field("passphrase"); !passphrase.empty()) {
      environment.push_back("ENCDEC_VECTOR_PASSPHRASE=" + passphrase);
      args.insert(args.end(), {"--password-env", "ENCDEC_VECTOR_PASSPHRASE"});
    } else if (identities.empty()) {
      // With neither identities nor a passphrase, a key file holding only a comment still gives -i
      // a source, so the command is in identity mode with no key that can open the file.
      args.insert(args.end(), {"-i", box.Write("none.txt", "# no key\n").string()});
    }
    args.push_back(file.string());
    Encdec program(args, {}, {}, environment);
    const Outcome r = program.Finish();
    // For success, the SHA-256 of the written plaintext, in hex, must equal the vector's payload
    // field; for failure, exit status 1, no out file and no partial files.
    if (vector.Field("expect") == "success") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Sha256Hex(BytesOf(ReadFile(box.Root() / "out"))), vector.Field("payload"));
    } else {
      EXPECT_EQ(r.status, 1) << vector.Field("expect");
      EXPECT_FALSE(fs::exists(box.Root() / "out")) << "a failed file left output";
      EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
    }
    ++checked;
  }
  // The number of vectors the set is expected to hold; any other count means vectors were skipped
  // or added unnoticed.
  EXPECT_EQ(checked, 143);
}

// ---- Interop with age ----------------------------------------------------------------

TEST(AgeInteropCommand, AgeReadsWhatEncdecWritesToOneAndTwoRecipients) {
  REQUIRE_AGE();
  Sandbox box;
  const fs::path theirs = box.Root() / "theirs.txt";
  // age-keygen -o writes a native X25519 identity; it is the key from the other implementation.
  Age({"-o", theirs.string()}, AGE_KEYGEN_PROGRAM);
  const fs::path ours = box.Root() / "ours.txt";
  const Outcome made = EncdecOk({"keygen", "-o", ours.string()});
  // encdec keygen reports the new public key on standard error, as age-keygen does.
  EXPECT_THAT(made.err, HasSubstr("Public key: age1"));
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string plain = SampleText(size);
    const fs::path file = box.Write("plain", plain);
    // The previous size's plain.age is removed so each size writes a fresh file at the default
    // destination.
    fs::remove(box.Root() / "plain.age");
    // With no -o, the result is the input's name plus .age, which is where age reads it below;
    // both recipients share one file.
    EncdecOk({"encrypt", "-a", "age", "-r", RecipientOf(theirs), "-r", RecipientOf(ours),
              file.string()});
    // Each of the two identities on its own must open the same file through age.
    for (const fs::path& key : {theirs, ours}) {
      EXPECT_TRUE(Age({"-d", "-i", key.string(), (box.Root() / "plain.age").string()}).out ==
                  plain);
    }
  }
}

TEST(AgeInteropCommand, EncdecReadsWhatAgeWritesWithEitherKey) {
  REQUIRE_AGE();
  Sandbox box;
  const fs::path theirs = box.Root() / "theirs.txt";
  Age({"-o", theirs.string()}, AGE_KEYGEN_PROGRAM);
  const fs::path ours = box.Root() / "ours.txt";
  EncdecOk({"keygen", "-o", ours.string()});
  // encdec keygen -y must print exactly what age-keygen -y prints for the same key, newline
  // included.
  EXPECT_EQ(EncdecOk({"keygen", "-y", ours.string()}).out, RecipientOf(ours) + "\n");
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string plain = SampleText(size);
    const fs::path file = box.Write("plain", plain);
    const fs::path sealed = box.Root() / "sealed.age";
    fs::remove(sealed);
    Age({"-r", RecipientOf(theirs), "-r", RecipientOf(ours), "-o", sealed.string(), file.string()});
    for (const fs::path& key : {theirs, ours}) {
      // "-o -" sends the plaintext to standard output so it can be compared directly.
      EXPECT_TRUE(EncdecOk({"decrypt", "-i", key.string(), "-o", "-", sealed.string()}).out ==
                  plain);
    }
  }
}

TEST(AgeInteropCommand, ArmorBothWays) {
  REQUIRE_AGE();
  Sandbox box;
  const fs::path key = box.Root() / "key.txt";
  Age({"-o", key.string()}, AGE_KEYGEN_PROGRAM);
  const std::string plain = SampleText(200000);
  const fs::path file = box.Write("plain", plain);
  // --armor makes the text form; its first line is checked below and age must still read it.
  EncdecOk({"encrypt", "-a", "age", "--armor", "-r", RecipientOf(key), file.string()});
  EXPECT_THAT(ReadFile(box.Root() / "plain.age"), ::testing::StartsWith("-----BEGIN AGE"));
  EXPECT_TRUE(Age({"-d", "-i", key.string(), (box.Root() / "plain.age").string()}).out == plain);
  const fs::path armored = box.Root() / "theirs";
  Age({"-a", "-r", RecipientOf(key), "-o", armored.string(), file.string()});
  // Recognised by its armor, without a name or -a to say so.
  EXPECT_THAT(RunEncdec({"decrypt", "-p", "unused", armored.string()}).err,
              ::testing::StartsWith("encdec: " + armored.string() + ": identified as age\n"));
  // With an identity it is taken to be age from the start.
  EXPECT_EQ(EncdecOk({"decrypt", "-i", key.string(), armored.string()}).err, "");
  // Decrypting a name without an .age ending writes next to it with .DECRYPTED appended.
  EXPECT_TRUE(ReadFile(armored.string() + ".DECRYPTED") == plain);
}

TEST(AgeInteropCommand, PassphrasesBothWaysAgeOnATerminal) {
  REQUIRE_AGE();
  Sandbox box;
  const std::string passphrase = "correct horse battery staple";
  const std::string plain = SampleText(100000);
  const fs::path file = box.Write("plain", plain);
  // Runs age with all three streams on a terminal, because age asks for passphrases there; asks is
  // how many prompts to answer: one when decrypting, two when encrypting (the passphrase and its
  // confirmation).
  const auto age_on_terminal = [&](const std::vector<std::string>& args, int asks) {
    Encdec age(args, {Stream::kTerminal, Stream::kTerminal, Stream::kTerminal}, {}, {}, {},
               AGE_PROGRAM);
    for (int ask = 1; ask <= asks; ++ask) {
      // Waits until "passphrase" has appeared ask times; if it never does, the loop stops typing
      // and Finish reports what happened.
      if (!age.WaitForTerminalCount("passphrase", static_cast<std::size_t>(ask))) break;
      age.Type(passphrase + "\n");
    }
    return age.Finish();
  };
  // encdec gets the same passphrase from this variable, through --password-env, in both
  // directions.
  const std::vector<std::string> environment = {"ENCDEC_PASSPHRASE=" + passphrase};
  Encdec encrypt({"encrypt", "-a", "age", "--password-env", "ENCDEC_PASSPHRASE", file.string()}, {},
                 {}, environment);
  ASSERT_EQ(encrypt.Finish().status, 0);
  const Outcome opened = age_on_terminal(
      {"-d", "-o", (box.Root() / "opened").string(), (box.Root() / "plain.age").string()}, 1);
  ASSERT_EQ(opened.status, 0) << opened.terminal;
  EXPECT_TRUE(ReadFile(box.Root() / "opened") == plain);

  const fs::path theirs = box.Root() / "theirs.age";
  // Two answers: age -p asks for the passphrase and then for its confirmation.
  const Outcome sealed = age_on_terminal({"-p", "-o", theirs.string(), file.string()}, 2);
  ASSERT_EQ(sealed.status, 0) << sealed.terminal;
  Encdec decrypt({"decrypt", "--password-env", "ENCDEC_PASSPHRASE", "-o", "-", theirs.string()}, {},
                 {}, environment);
  const Outcome back = decrypt.Finish();
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(back.out == plain);
}

TEST(AgeInteropCommand, ConvertFromEveryLegacyAlgorithmIsReadByAge) {
  REQUIRE_AGE();
  Sandbox box;
  const fs::path key = box.Root() / "key.txt";
  Age({"-o", key.string()}, AGE_KEYGEN_PROGRAM);
  // Text, so that RC4's and Crypto API's results can be shown right.
  std::string plain;
  // Builds a little over 3 MiB of text (3 * 1024 * 1024 + 11 bytes at least), so the converted
  // file has many age chunks and a short last one.
  while (plain.size() < 3 * 1024 * 1024 + 11)
    plain += "A line of the report, number " + std::to_string(plain.size()) + ".\n";
  const fs::path file = box.Write("report.doc", plain);
  // Every registered legacy algorithm is encrypted under one password and then converted to the
  // age recipient.
  for (const Algorithm& a : Algorithms()) {
    SCOPED_TRACE(std::string(a.item));
    const std::string item(a.item);
    // A legacy file is named after its input with the algorithm's item and .ENCRYPTED appended.
    const fs::path legacy = box.Root() / ("report.doc" + item + ".ENCRYPTED");
    EncdecOk({"encrypt", "-a", item, "-p", "old password", file.string()});
    // convert writes report.doc.age next to the source and keeps the source, as the two checks
    // below require.
    EncdecOk({"convert", "-p", "old password", "-r", RecipientOf(key), legacy.string()});
    const fs::path converted = box.Root() / "report.doc.age";
    EXPECT_TRUE(Age({"-d", "-i", key.string(), converted.string()}).out == plain);
    EXPECT_TRUE(fs::exists(legacy)) << "the legacy file is kept";
    // The result is removed so the next algorithm's convert does not meet an existing
    // report.doc.age.
    fs::remove(converted);
  }
}

// ---- The command's own rules ---------------------------------------------------------

TEST(AgeCommand, DecryptionKeepsAnExistingFileAndFailuresLeaveNothing) {
  Sandbox box;
  const fs::path key = box.Root() / "key.txt";
  EncdecOk({"keygen", "-o", key.string()});
  // A new identity file must be readable and writable by its owner only (0600).
  EXPECT_EQ(fs::status(key).permissions(), fs::perms(0600));
  const std::string recipient = EncdecOk({"keygen", "-y", key.string()}).out;
  const fs::path file = box.Write("notes.txt", "the original");
  EncdecOk(
      {"encrypt", "-a", "age", "-r", recipient.substr(0, recipient.size() - 1), file.string()});
  const fs::path sealed = box.Root() / "notes.txt.age";

  // The default destination of notes.txt.age is notes.txt, which exists, so decryption refuses and
  // the original stays unchanged.
  Outcome r = RunEncdec({"decrypt", "-i", key.string(), sealed.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("it exists already and is kept; name another destination with -o"));
  EXPECT_EQ(ReadFile(file), "the original");
  EXPECT_EQ(EncdecOk({"decrypt", "-i", key.string(), "-o", "-", sealed.string()}).out,
            "the original");

  // A damaged file: nothing at all comes out.
  std::string stored = ReadFile(sealed);
  // Flipping one bit five bytes before the end damages the final payload, so authentication fails.
  stored[stored.size() - 5] ^= 1;
  const fs::path damaged = box.Write("damaged.age", stored);
  r = RunEncdec({"decrypt", "-i", key.string(), damaged.string()});
  EXPECT_EQ(r.status, 1);
  // The default destination, damaged, must not have been created, nor any partial file.
  EXPECT_FALSE(fs::exists(box.Root() / "damaged"));
  EXPECT_EQ(PartialFiles(box.Root()), std::vector<std::string>{});
}

// A damaged age file decrypted to a file leaves nothing, and the message does
// not speak of a partial result; to standard output, what came out before the
// damage stays there, and the message says not to use it.
TEST(AgeCommand, ADamagedFileSpeaksOfAPartialResultOnlyWhereOneIsLeft) {
  Sandbox box;
  const fs::path key = box.Root() / "key.txt";
  const std::string recipient = NewIdentity(key);
  // 200 << 10 is 204800 bytes, which spans four 64 KiB chunks: three full ones (196608 bytes) and
  // 8192 bytes in the last.
  const fs::path file = box.Write("large", SampleText(200 << 10));
  EncdecOk({"encrypt", "-a", "age", "-r", recipient, file.string()});
  std::string stored = ReadFile(box.Root() / "large.age");
  stored[stored.size() - 100] ^= 1;  // in the last chunk: the first ones decrypt
  const fs::path damaged = box.Write("damaged.age", stored);

  // Decrypting to a file: the file is not kept, so the message must not mention a partial result.
  Outcome r = RunEncdec({"decrypt", "-i", key.string(), damaged.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("does not authenticate"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("partial")));
  EXPECT_FALSE(fs::exists(box.Root() / "damaged"));

  // To standard output the first chunks were already written before the damage was found, so out
  // is not empty and the message warns against using it.
  r = RunEncdec({"decrypt", "-i", key.string(), "-o", "-", damaged.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_GT(r.out.size(), 0u);
  EXPECT_THAT(r.err, HasSubstr("does not authenticate. What was written to standard output before "
                               "this is incomplete: do not use it."));
}

// With an identity only age is tried: a file that is not age (plain text, a
// legacy container, a damaged armor) is "not an age file", and nothing is
// written, rather than a "decryption" under the empty password.
TEST(AgeCommand, AnIdentityDecryptsAgeFilesOnly) {
  Sandbox box;
  const fs::path key = box.Root() / "key.txt";
  NewIdentity(key);
  const fs::path legacy = box.Write("legacy", "secret");
  // Makes legacyRC4.ENCRYPTED, the third file checked below, a legacy container that a password
  // could open but an identity must not.
  EncdecOk({"encrypt", "-a", "RC4", "-p", "pw", legacy.string()});
  // Plain text, an armor header in the wrong case, and a legacy container: none is an age file.
  const fs::path files[] = {
      box.Write("notes.txt", "plain notes\n"),
      box.Write("lower.age", "-----begin AGE ENCRYPTED FILE-----\nYWdl\n"),
      box.Root() / "legacyRC4.ENCRYPTED",
  };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename());
    // A snapshot of the whole sandbox shows that a refused file writes nothing at all.
    const auto before = box.Snapshot();
    const Outcome r = RunEncdec({"decrypt", "-i", key.string(), file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("This is not an age file"));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("identified as")));
    EXPECT_EQ(box.Snapshot(), before);
  }
  // Combining -i with a legacy algorithm is a usage error, exit status 2, not a decryption
  // failure.
  const Outcome r = RunEncdec({"decrypt", "-a", "RC4", "-i", key.string(), files[0].string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("-i decrypts age files only; it does not go with -a RC4"));
}

// A passphrase costlier than age's default is announced before it is spent
// (with what it takes and how to refuse it), and --max-work-factor refuses a
// costlier one without trying it.
TEST(AgeCommand, ACostlyPassphraseIsAnnouncedOrRefusedBeforeItIsSpent) {
  Sandbox box;
  constexpr int kWorkFactor = 19;  // 512 MiB: just above age's default
  const fs::path sealed = box.Root() / "costly.age";
  {
    // The costly file is made in-process through age::EncryptWithPassphrase at work factor 19 and
    // written as raw bytes.
    std::ofstream out(sealed, std::ios::binary);
    const Bytes stored =
        RunStream(*age::EncryptWithPassphrase(ToSecret("pw"), age::Armor::kBinary, kWorkFactor),
                  BytesOf("the notes"));
    out.write(reinterpret_cast<const char*>(stored.data()),
              static_cast<std::streamsize>(stored.size()));
  }
  // Under the default limit the file opens, and the only thing on standard error is the notice of
  // its cost.
  Outcome r = RunEncdec({"decrypt", "-p", "pw", "-o", "-", sealed.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the notes");
  EXPECT_EQ(r.err, "encdec: " + sealed.string() +
                       ": its age passphrase uses scrypt work factor 19, which needs 512 MiB of "
                       "memory and takes a while (--max-work-factor 18 refuses such files)\n");

  // With the limit at 18 the file is refused before the passphrase is tried: status 1, no output,
  // and no cost notice.
  r = RunEncdec({"decrypt", "-p", "pw", "--max-work-factor", "18", "-o", "-", sealed.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("work factor is 2^19, above the limit of 2^18: trying it would take "
                               "512 MiB of memory; it was refused without trying the passphrase"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("its age passphrase uses")));

  // 0 and 23 lie outside the accepted range of 1 to 22, so they are usage errors with status 2.
  for (const std::string limit : {"0", "23"}) {
    r = RunEncdec({"decrypt", "-p", "pw", "--max-work-factor", limit, sealed.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--max-work-factor takes a number from 1 to 22"));
  }
}

// --max-work-factor covers the passphrase of a protected identity file too,
// and the notice of its cost names that file.
TEST(AgeCommand, AProtectedIdentityFilesCostIsAnnouncedOrRefused) {
  Sandbox box;
  const age::X25519Identity identity = age::X25519Identity::Generate();
  // The identity file's text, made now, is then encrypted with a passphrase at work factor 19 and
  // armored, as a protected identity file.
  const SecretBytes key_text = age::IdentityFileText(identity, std::chrono::system_clock::now());
  const auto write = [&box](const std::string& name, const Bytes& bytes) {
    return box.Write(name, std::string(bytes.begin(), bytes.end()));
  };
  const fs::path key = write(
      "key.age", RunStream(*age::EncryptWithPassphrase(ToSecret("pw"), age::Armor::kArmored, 19),
                           Bytes(key_text.begin(), key_text.end())));
  const std::vector<age::X25519Recipient> to = {identity.ToRecipient()};
  // The notes themselves are encrypted to that identity's X25519 recipient in binary form.
  const fs::path sealed =
      write("notes.age", RunStream(*age::EncryptTo(to, age::Armor::kBinary), BytesOf("the notes")));
  // One variable holds the passphrase of the identity file; the notes file itself has no
  // passphrase.
  const std::vector<std::string> environment = {"KEY_PASSPHRASE=pw"};
  const std::vector<std::string> args = {
      "decrypt",    "-a", "age", "--password-env", "KEY_PASSPHRASE", "-i",
      key.string(), "-o", "-",   sealed.string()};

  std::vector<std::string> limited = args;
  limited.insert(limited.end(), {"--max-work-factor", "18"});
  // With the limit at 18 the identity file cannot be opened, and the message names that file.
  Outcome r = RunEncdec(limited, {}, {}, environment);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Cannot decrypt the identity file \"" + key.string() + "\""));
  EXPECT_THAT(r.err, HasSubstr("work factor is 2^19, above the limit of 2^18"));

  // Without a limit the notice names both the file being decrypted and the identity file whose
  // passphrase costs the memory.
  r = RunEncdec(args, {}, {}, environment);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the notes");
  EXPECT_EQ(r.err, "encdec: " + sealed.string() + ": the passphrase of the identity file \"" +
                       key.string() +
                       "\" uses scrypt work factor 19, which needs 512 MiB of memory and takes a "
                       "while (--max-work-factor 18 refuses it)\n");
}

TEST(AgeCommand, RecipientsItCannotUseAreRefusedSayingWhy) {
  Sandbox box;
  const fs::path file = box.Write("f", "x");
  const struct {
    std::string recipient;
    std::string reason;
  } cases[] = {
      {"age1pq1x34nzsvr0rxjsgdn8zgyhfe8j7ceq5r9rdelkjuh3y235jzxshfg87pzf5z", "Malformed"},
      {"ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTY=",
       "encrypts only to ssh-ed25519 and ssh-rsa"},
      {"not a key", "age1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipient);
    // Each recipient must be refused with status 1, a message giving the reason, and no file
    // beside the input.
    const Outcome r = RunEncdec({"encrypt", "-a", "age", "-r", c.recipient, file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_EQ(box.Names(), std::vector<std::string>{"f"});
  }
}

// keygen --pq makes a hybrid identity as age-keygen -pq does; files sealed to
// it open with it; post-quantum and classic recipients are refused together
// (from -r and -R alike) before anything is written, saying why.
TEST(AgeCommand, PostQuantumKeysEncryptDecryptAndConvertButNotBesideClassicOnes) {
  Sandbox box;
  const fs::path key = box.Root() / "pq.txt";
  const Outcome made = EncdecOk({"keygen", "--pq", "-o", key.string()});
  EXPECT_EQ(fs::status(key).permissions(), fs::perms(0600));
  const std::string recipient = EncdecOk({"keygen", "-y", key.string()}).out;
  ASSERT_TRUE(recipient.starts_with("age1pq1")) << recipient;
  // The recipient with its trailing newline removed, for -r; the newline-ending form is kept for
  // files and for comparing messages.
  const std::string bare = recipient.substr(0, recipient.size() - 1);
  EXPECT_EQ(made.err, "Public key: " + recipient);
  // The secret key line follows a comment line in the key file, hence the leading newline in the
  // match.
  EXPECT_THAT(ReadFile(key), HasSubstr("\nAGE-SECRET-KEY-PQ-1"));

  const std::string plain = SampleText(70000);
  const fs::path file = box.Write("notes.txt", plain);
  // A recipients file starting with a comment line, read with -R.
  const fs::path recipients = box.Write("team.txt", "# team\n" + recipient);
  EncdecOk({"encrypt", "-a", "age", "-R", recipients.string(), file.string()});
  // A post-quantum recipient produces an mlkem768x25519 stanza in the header.
  EXPECT_THAT(ReadFile(box.Root() / "notes.txt.age"), HasSubstr("\n-> mlkem768x25519 "));
  EXPECT_TRUE(
      EncdecOk({"decrypt", "-i", key.string(), "-o", "-", (box.Root() / "notes.txt.age").string()})
          .out == plain);

  EncdecOk({"encrypt", "-a", "Tea", "-p", "old", file.string()});
  // A legacy Tea file is converted straight to the post-quantum recipient and must open with its
  // identity.
  EncdecOk({"convert", "-p", "old", "-r", bare, (box.Root() / "notes.txtTea.ENCRYPTED").string(),
            "-o", (box.Root() / "converted.age").string()});
  EXPECT_TRUE(
      EncdecOk({"decrypt", "-i", key.string(), "-o", "-", (box.Root() / "converted.age").string()})
          .out == plain);

  const std::string classic = NewIdentity(box.Root() / "classic.txt");
  // The post-quantum recipient keeps its newline, so this file holds both recipients on separate
  // lines.
  const fs::path mixed = box.Write("mixed.txt", recipient + classic + "\n");
  // Three ways of mixing: both with -r, both in one -R file, and -r beside a -R file.
  const std::vector<std::vector<std::string>> mixes = {
      {"-r", bare, "-r", classic},
      {"-R", mixed.string()},
      {"-r", classic, "-R", recipients.string()},
  };
  const std::vector<std::string> before = box.Names();
  for (const std::vector<std::string>& mix : mixes) {
    std::vector<std::string> args = {"encrypt", "-a", "age", "-o",
                                     (box.Root() / "mixed.age").string()};
    args.insert(args.end(), mix.begin(), mix.end());
    args.push_back(file.string());
    const Outcome r = RunEncdec(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Incompatible recipients: post-quantum"));
    EXPECT_THAT(r.err, HasSubstr("quantum computer"));
    // The file names in the sandbox must be unchanged, so a refused mix writes nothing.
    EXPECT_EQ(box.Names(), before);
  }
}

// What age itself would refuse to make, or would make other than asked, is
// refused before anything is written.
TEST(AgeCommand, PassphrasesAgeCannotUseAreRefused) {
  Sandbox box;
  const fs::path key = box.Root() / "key";
  const std::string recipient = NewIdentity(key);
  const fs::path file = box.Write("f", "x");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string reason;
  } cases[] = {
      {{"encrypt", "-a", "age", "--no-password", file.string()},
       1,
       "an age passphrase cannot be empty"},
      {{"encrypt", "-a", "age", "-p", "pw", "-r", recipient, file.string()},
       2,
       "not both: age does not mix them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // An empty passphrase is refused with status 1; a passphrase together with a recipient is a
    // usage error with status 2.
    const Outcome r = RunEncdec(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_EQ(box.Names(), (std::vector<std::string>{"f", "key"}));
  }
}

// An age file is read as age whatever its name says, even a legacy
// algorithm's; with its identity no password is asked for.
TEST(AgeCommand, AnAgeFileUnderALegacyNameIsReadAsAge) {
  Sandbox box;
  const fs::path key = box.Root() / "key";
  const std::string recipient = NewIdentity(key);
  const fs::path file = box.Write("notes", "the notes");
  // The name follows the legacy Tea pattern, yet the content is age.
  const fs::path misnamed = box.Root() / "notesTea.ENCRYPTED";
  EncdecOk({"encrypt", "-a", "age", "-r", recipient, "-o", misnamed.string(), file.string()});
  EXPECT_EQ(EncdecOk({"decrypt", "-i", key.string(), "-o", "-", misnamed.string()}).out,
            "the notes");
  // From standard input, an identity says as much as -a age.
  EXPECT_EQ(EncdecOk({"decrypt", "-i", key.string()}, ReadFile(misnamed)).out, "the notes");
}

// A passphrase no legacy algorithm could take still tells and opens an age
// file whose name says nothing.
TEST(AgeCommand, APassphraseOutsideTheCodePageFindsAnAgeFileByItsContent) {
  Sandbox box;
  // A passphrase with characters outside any single-byte code page, which no legacy algorithm
  // could take.
  const std::string passphrase = "p\u00E4\U0001F642";
  const fs::path file = box.Write("notes", "the notes");
  const fs::path sealed = box.Root() / "mystery";
  EncdecOk({"encrypt", "-a", "age", "-p", passphrase, "-o", sealed.string(), file.string()});
  // identify prints the path followed by ": age", found from the content alone.
  EXPECT_EQ(EncdecOk({"identify", "-p", passphrase, sealed.string()}).out,
            sealed.string() + ": age\n");
  EXPECT_EQ(EncdecOk({"decrypt", "-p", passphrase, "-o", "-", sealed.string()}).out, "the notes");
}

// ---- A drive of legacy files moved to age ------------------------------------------

// A small drive as people keep one: every algorithm, two passwords, a third
// of the files renamed so that the name says nothing, nested folders, a
// damaged file, a file under a password nobody listed, and plain files.
struct Drive {
  // The folder every file of the drive lies under.
  fs::path root;
  std::map<fs::path, std::string> converted;  // source -> the plaintext its result must hold
  std::vector<fs::path> left_alone;           // sources no result may be made for
};

Drive MakeDrive(const Sandbox& box) {
  // A real PNG read in binary, so the drive holds binary as well as text content.
  std::ifstream png_in(fs::path(IDENTIFY_DATA) / "picture.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(png_in)), {});
  std::string letter;
  while (letter.size() < 9000)
    letter += "Dear reader, this is line " + std::to_string(letter.size()) + ".\n";
  // drive.root is the folder box.Folder gives for drive; the two maps start empty.
  Drive drive{box.Folder("drive"), {}, {}};
  box.Folder("drive/2019/photos");
  const char* passwords[] = {"alpha", "beta"};
  // n numbers the files: n % 3 picks the folder, n % 2 the password, and n % 3 == 2 means renamed;
  // for example n = 5 goes to drive/2019/photos under beta and becomes renamed5.
  int n = 0;
  for (const Algorithm& a : Algorithms()) {
    for (const std::string& content : {letter, png}) {
      const std::string folder = n % 3 == 0   ? "drive"
                                 : n % 3 == 1 ? "drive/2019"
                                              : "drive/2019/photos";
      // The file's ending tells which of the two contents it holds.
      const std::string name = "file" + std::to_string(n) + (content == png ? ".png" : ".txt");
      const fs::path plain = box.Write(folder + "/" + name, content);
      EncdecOk(
          {"encrypt", "-a", std::string(a.item), "-p", passwords[n % 2], "-q", plain.string()});
      // The plaintext is removed so only the encrypted form is left on the drive.
      fs::remove(plain);
      fs::path legacy = plain.string() + std::string(a.item) + ".ENCRYPTED";
      if (n % 3 == 2) {  // renamed: the name says nothing
        const fs::path renamed = plain.parent_path() / ("renamed" + std::to_string(n));
        fs::rename(legacy, renamed);
        legacy = renamed;
      }
      // Keyed by the final path, renamed or not, with the content its converted result must
      // decrypt to.
      drive.converted[legacy] = content;
      ++n;
    }
  }
  // Damaged: a block container whose size descriptor block is broken.
  const fs::path damaged = box.Write("drive/2019/damaged.txt", letter);
  EncdecOk({"encrypt", "-a", "Tea", "-p", "alpha", "-q", damaged.string()});
  fs::remove(damaged);
  std::string stored = ReadFile(damaged.string() + "Tea.ENCRYPTED");
  // One bit of byte 9 is flipped; the run must fail on this file and leave it alone.
  stored[9] ^= 0x40;
  box.Write("drive/2019/damaged.txtTea.ENCRYPTED", stored);
  drive.left_alone.push_back(damaged.string() + "Tea.ENCRYPTED");
  // Under a password nobody listed: RC4 would give random bytes.
  const fs::path unknown = box.Write("drive/secret.txt", letter);
  // gamma is not in the password list, so this file cannot be opened.
  EncdecOk({"encrypt", "-a", "RC4", "-p", "gamma", "-q", unknown.string()});
  fs::remove(unknown);
  drive.left_alone.push_back(unknown.string() + "RC4.ENCRYPTED");
  // Two plain files, which conversion must report as not encrypted and leave alone.
  drive.left_alone.push_back(box.Write("drive/2019/photos/plain.png", png));
  drive.left_alone.push_back(box.Write("drive/notes.txt", letter));
  return drive;
}

// Finds every .age file anywhere under root, used to show that no result was made beyond those
// expected.
std::vector<fs::path> AgeFilesUnder(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".age") found.push_back(entry.path());
  }
  return found;
}

TEST(Migration, ADriveConvertsInOneRunThatCanBeTrusted) {
  ASSERT_TRUE(HaveAge()) << "age and age-keygen are needed (scripts/setup.sh installs them)";
  Sandbox box;
  const Drive drive = MakeDrive(box);
  const fs::path key = box.Root() / "key.txt";
  const std::string recipient = NewIdentity(key);
  const fs::path list = box.Write("passwords", "alpha\nbeta\n");
  // One convert command run over the whole drive recursively with the password list; the tests
  // insert further options right after convert.
  const std::vector<std::string> convert = {
      "convert",     "-r", recipient, "--password-list",  list.string(),
      "--recursive", "-j", "2",       drive.root.string()};

  // A dry run tries everything and writes nothing.
  const auto before = box.Snapshot();
  std::vector<std::string> dry = convert;
  dry.insert(dry.begin() + 1, "--dry-run");
  // The status is not checked here: a dry run must only leave the sandbox exactly as it was.
  RunEncdec(dry);
  EXPECT_EQ(box.Snapshot(), before);

  std::vector<std::string> reported = convert;
  const fs::path report = box.Root() / "report.jsonl";
  reported.insert(reported.begin() + 1, {"--report", report.string()});
  const Outcome first = RunEncdec(reported);
  // Two failures are the damaged file and the one under the unknown password; the two plain files
  // are counted as not encrypted.
  EXPECT_EQ(first.status, 1) << "the damaged and the unknown files fail: " << first.err;
  EXPECT_THAT(first.err, HasSubstr(std::to_string(drive.converted.size()) + " done, 2 failed"));
  EXPECT_THAT(first.err, HasSubstr("2 not encrypted"));
  // Every result decrypts with the real age to its original, and nothing else was made.
  std::size_t made = 0;
  for (const auto& [source, plain] : drive.converted) {
    SCOPED_TRACE(source.string());
    // The result is the source's name without its encrypted ending plus .age, and it must decrypt
    // with the real age.
    fs::path result = WithoutEncryptedEnding(source).string() + ".age";
    ASSERT_TRUE(fs::exists(result));
    EXPECT_TRUE(Age({"-d", "-i", key.string(), result.string()}).out == plain);
    ++made;
  }
  // As many .age files as converted sources: nothing was made for the files left alone.
  EXPECT_EQ(AgeFilesUnder(drive.root).size(), made);
  std::ifstream lines(report);
  std::size_t objects = 0;
  // Each report line is one object with a status, and no listed password appears in it.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line, HasSubstr("\"status\":"));
    EXPECT_THAT(line, Not(HasSubstr("alpha")));
    ++objects;
  }
  // One report line for every source: each converted file and each of the four left alone.
  EXPECT_EQ(objects, drive.converted.size() + drive.left_alone.size());

  // A re-run with the identity changes nothing; without the failing files it exits 0.
  for (const fs::path& source : drive.left_alone) fs::remove(source);
  const auto converted = box.Snapshot();
  std::vector<std::string> again = convert;
  // With the identity, results already present are recognised; every source is reported as already
  // converted, and the sandbox stays unchanged.
  again.insert(again.begin() + 1, {"-i", key.string()});
  const Outcome second = RunEncdec(again);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.err, HasSubstr(std::to_string(drive.converted.size()) + " already converted"));
  EXPECT_EQ(box.Snapshot(), converted);

  // --remove-source removes the sources once their results are verified, and only those.
  const fs::path kept =
      box.Write("drive/kept.txtRC4.ENCRYPTED", "\x01\x02\x03 random-looking bytes \xfe");
  std::vector<std::string> remove = again;
  remove.insert(remove.begin() + 1, "--remove-source");
  const Outcome third = RunEncdec(remove);
  EXPECT_EQ(third.status, 1) << third.err;
  // Each source that had a verified result is gone after --remove-source.
  for (const auto& [source, plain] : drive.converted) EXPECT_FALSE(fs::exists(source)) << source;
  EXPECT_TRUE(fs::exists(kept));
  // Removing sources made no new .age files and deleted none.
  EXPECT_EQ(AgeFilesUnder(drive.root).size(), made);
}

}  // namespace
}  // namespace encdec::testing
