// What a batch must never lose away from its documented road: files the
// report would replace, sources removed beside results nothing showed right,
// results cut short counted as converted, and reports that leave things out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Letter(const std::string& who) {
  std::string text;
  while (text.size() < 900) {
    text +=
        "Dear " + who + ", a letter kept for years, line " + std::to_string(text.size()) + ".\n";
  }
  return text;
}

// A sandbox with an age identity, and legacy files made in it.
class Drive {
 public:
  // Makes an age identity in key_ with encdec keygen, then asks keygen -y for its recipient. One
  // trailing newline is trimmed so the recipient can be passed as a single -r argument.
  Drive() {
    const Outcome made = RunEncdec({"keygen", "-o", key_.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    recipient_ = RunEncdec({"keygen", "-y", key_.string()}).out;
    if (!recipient_.empty() && recipient_.back() == '\n') recipient_.pop_back();
  }

  // Gives tests the sandbox, its root, the identity file and its recipient, so they can build
  // files, check snapshots or pass -i and -r without going through Drive.
  const Sandbox& Box() const { return box_; }
  fs::path Root() const { return box_.Root(); }
  const fs::path& Key() const { return key_; }
  const std::string& Recipient() const { return recipient_; }

  // name encrypted under item with password, the plain file removed; returns
  // the legacy file.
  fs::path Legacy(const std::string& name, const std::string& content, const std::string& item,
                  const std::string& password = "pw") const {
    // Writes the plain file, then encrypts it with encdec encrypt and no -o, which leaves the
    // result beside it. The plain file is then removed.
    const fs::path plain = box_.Write(name, content);
    const Outcome r = RunEncdec({"encrypt", "-a", item, "-p", password, plain.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    fs::remove(plain);
    // The returned name is the plain path, the registry's item word and ".ENCRYPTED". For example,
    // "old/letter.txt" under Tea gives "old/letter.txtTea.ENCRYPTED". That holds only if encrypt
    // names its result this way.
    return plain.string() + std::string(FindAlgorithm(item)->item) + ".ENCRYPTED";
  }

  // encdec convert to the identity's recipient, with more arguments.
  Outcome Convert(std::vector<std::string> more) const {
    // Every conversion of this drive seals to its own identity's recipient, so tests can check
    // results with Key(). Any further arguments follow.
    std::vector<std::string> args = {"convert", "-r", recipient_};
    args.insert(args.end(), more.begin(), more.end());
    return RunEncdec(args);
  }

 private:
  Sandbox box_;
  // This initializer reads box_, so box_ must stay declared before key_.
  fs::path key_ = box_.Root() / "key.txt";
  std::string recipient_;
};

// Lines of a JSON Lines file.
std::vector<std::string> Lines(const fs::path& file) {
  // A missing or unreadable file gives no lines: getline fails at once, so the result is an empty
  // vector.
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- The report is always a new file ----------------------------------------------

TEST(SideDoors, AReportNeverReplacesAFileNorFollowsALink) {
  // Three links are set up here: one to the legacy source, one dangling, and one inside old
  // pointing to a file outside the walk. A report may follow none of them.
  Drive drive;
  drive.Box().Folder("old");
  const fs::path legacy = drive.Legacy("old/letter.txt", Letter("Ann"), "Tea");
  const fs::path outside = drive.Box().Write("outside.txt", "kept as it is\n");
  fs::create_symlink(legacy, drive.Root() / "link-to-source");
  fs::create_symlink(drive.Root() / "nowhere", drive.Root() / "dangling");
  fs::create_symlink(outside, drive.Root() / "old" / "link-to-outside");
  // Each case names a path that already exists, or a link, as the report. Dry run or not, each one
  // must be refused.
  const struct {
    const char* name;
    fs::path report;
    bool dry;
  } cases[] = {
      {"the age secret key, in a dry run", drive.Key(), true},
      {"the age secret key", drive.Key(), false},
      {"a legacy source", legacy, false},
      {"a link to a legacy source", drive.Root() / "link-to-source", false},
      {"a link to nothing", drive.Root() / "dangling", true},
      {"a link to a file outside", drive.Root() / "old" / "link-to-outside", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot is taken before each attempt. Comparing it afterwards shows that neither the
    // refusal nor the walk touched anything.
    const auto before = drive.Box().Snapshot();
    std::vector<std::string> args = {"-i",       drive.Key().string(), "-p", "pw", "--recursive",
                                     "--report", c.report.string()};
    if (c.dry) args.push_back("--dry-run");
    // The walk's root comes last, after every option, in each run.
    args.push_back((drive.Root() / "old").string());
    const Outcome r = drive.Convert(args);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("Cannot write the report '" + c.report.string() + "'"));
    EXPECT_THAT(r.err, HasSubstr("exists already"));
    EXPECT_EQ(drive.Box().Snapshot(), before) << "nothing may change";
  }

  // A new name: the dry run writes its report and nothing else.
  const auto before = drive.Box().Snapshot();
  // plan.jsonl does not exist yet, so this dry run is allowed to write it.
  const fs::path plan = drive.Root() / "plan.jsonl";
  const Outcome dry =
      drive.Convert({"-i", drive.Key().string(), "-p", "pw", "--recursive", "--dry-run", "--report",
                     plan.string(), (drive.Root() / "old").string()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  auto after = drive.Box().Snapshot();
  // erase returns 1 only if the report is in the after-snapshot. The remaining entries must then
  // match the before-snapshot exactly.
  ASSERT_EQ(after.erase("plan.jsonl"), 1u);
  EXPECT_EQ(after, before);
  EXPECT_THAT(Lines(plan), ::testing::Contains(HasSubstr("\"status\":\"would be converted\"")));
}

// ---- Only a result shown right removes its source ---------------------------------

TEST(SideDoors, UnverifiedResultsNeverRemoveTheirSources) {
  Drive drive;
  drive.Box().Folder("d");
  const std::string text = Letter("Bea");
  // The first 256 bytes of the sample are dropped, leaving content no check can tell from a wrong
  // decryption.
  const std::string noise = SampleText(20256).substr(256);  // looks random
  const fs::path right = drive.Legacy("d/letter.txt", text, "RC4");
  const fs::path random = drive.Legacy("d/noise.bin", noise, "RC4");
  // This file is encrypted under a different password, so the run's "pw" decrypts it to garbage.
  const fs::path other = drive.Legacy("d/other.txt", Letter("Cy"), "RC4", "another password");
  // Made with Tea, then renamed to an RC4 name. Its name now claims the wrong algorithm, and -a
  // RC4 decrypts it wrongly.
  const fs::path tea = drive.Legacy("d/misnamed.txt", Letter("Di"), "Tea");
  const fs::path misnamed = drive.Root() / "d" / "misnamedRC4.ENCRYPTED";
  fs::rename(tea, misnamed);
  const fs::path plain = drive.Box().Write("d/plain.txt", Letter("Ed"));
  const fs::path age_file = drive.Root() / "d" / "backup.bin";
  // This file is sealed with age already, so the walk must pass it over rather than convert it
  // again.
  const Outcome sealed = RunEncdec(
      {"encrypt", "-a", "age", "-r", drive.Recipient(), "-o", age_file.string(), plain.string()});
  ASSERT_EQ(sealed.status, 0) << sealed.err;

  // With --accept-unverified, results that cannot be shown right are still written.
  // --remove-source then applies only to the verified one.
  const Outcome r =
      drive.Convert({"-i", drive.Key().string(), "-p", "pw", "-a", "RC4", "--accept-unverified",
                     "--remove-source", "--recursive", (drive.Root() / "d").string()});
  // Exit 3 means every file was handled but some results are unverified. That is distinct from 1,
  // failure.
  EXPECT_EQ(r.status, 3) << "nothing failed, but not everything is shown right: " << r.err;
  // The three unverified are noise, other and misnamed. Only letter.txt decrypts to something
  // shown right.
  EXPECT_THAT(r.err, HasSubstr("3 not verified; 3 sources kept (3 not verified)"));
  EXPECT_THAT(r.err, HasSubstr("1 age file"));
  EXPECT_THAT(r.err, HasSubstr("1 not encrypted"));
  // The one result shown right replaced its source; every other source stays.
  EXPECT_FALSE(fs::exists(right));
  // The real age tool decrypting the result to the original letter proves the removed source was
  // converted correctly.
  EXPECT_EQ(RunProgram("/usr/bin/age", {"-d", "-i", drive.Key().string(),
                                        (drive.Root() / "d" / "letter.txt.age").string()})
                .out,
            text);
  for (const fs::path& kept : {random, other, misnamed, plain, age_file}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  // What is plain or age already is never sealed, checked or not.
  EXPECT_FALSE(fs::exists(drive.Root() / "d" / "plain.txt.age"));
  EXPECT_FALSE(fs::exists(drive.Root() / "d" / "backup.bin.age"));

  // The message that names the option says what it risks.
  const Outcome refused = drive.Convert({"-i", drive.Key().string(), "-p", "pw", random.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("--accept-unverified converts it anyway, unchecked: under a "
                                     "wrong password or algorithm the age file holds garbage"));
}

// ---- A result that cannot be checked is not "converted" ---------------------------

// The age file cut after its first whole chunk: a length no check without the
// key can tell from a whole file's.
void CutAfterFirstChunk(const fs::path& age_file) {
  // In the age format, the payload after the header's MAC line starts with a 16-byte nonce. Each
  // chunk is 64 KiB of data plus a 16-byte tag. So cut is the header end plus 65568 bytes, the
  // first chunk's end.
  const std::string stored = ReadFile(age_file);
  const std::size_t mac = stored.find("\n--- ");
  ASSERT_NE(mac, std::string::npos);
  // The header ends at the newline closing the "--- " MAC line; +1 moves past that newline.
  const std::size_t header = stored.find('\n', mac + 1) + 1;
  const std::size_t cut = header + 16 + 64 * 1024 + 16;
  // There must be more than one chunk, or cutting would not shorten the file. The 200000-byte
  // sample spans four chunks.
  ASSERT_GT(stored.size(), cut);
  fs::resize_file(age_file, cut);
}

TEST(SideDoors, AResultCutShortIsNeverAlreadyConverted) {
  Drive drive;
  drive.Box().Folder("d");
  // The content is large enough that the age result has several chunks to cut between.
  const fs::path legacy = drive.Legacy("d/big.bin", SampleText(200000), "Tea");
  const fs::path report = drive.Root() / "first.jsonl";
  const std::vector<std::string> convert = {"-p", "pw", "--recursive",
                                            (drive.Root() / "d").string()};
  // The first convert has no identity, so nothing can check the result. It still succeeds and
  // leaves big.bin.age beside the source.
  ASSERT_EQ(drive.Convert(convert).status, 0);
  const fs::path result = drive.Root() / "d" / "big.bin.age";
  CutAfterFirstChunk(result);
  EXPECT_NE(RunProgram("/usr/bin/age", {"-d", "-i", drive.Key().string(), result.string()}).status,
            0)
      << "real age refuses what was cut";

  // Without a key nothing can tell: not verified, and the exit status says so.
  std::vector<std::string> again = {"--report", report.string()};
  again.insert(again.end(), convert.begin(), convert.end());
  const Outcome unchecked = drive.Convert(again);
  EXPECT_EQ(unchecked.status, 3) << unchecked.err;
  EXPECT_THAT(unchecked.err, HasSubstr("1 already converted); 1 not verified"));
  const std::vector<std::string> lines = Lines(report);
  // One line for the legacy source, whose result already exists, and one for the age file the walk
  // passes over.
  ASSERT_EQ(lines.size(), 2u) << "the source, and the age file the walk passed over";
  EXPECT_THAT(lines[0], HasSubstr("\"source\":\"" + legacy.string() + "\""));
  EXPECT_THAT(lines[0], HasSubstr("\"verified\":false"));
  EXPECT_THAT(lines[0], HasSubstr("not verified"));
  EXPECT_TRUE(fs::exists(legacy));

  // With the key it is a failure, and both files are kept.
  std::vector<std::string> checked = {"-i", drive.Key().string(), "--remove-source"};
  checked.insert(checked.end(), convert.begin(), convert.end());
  const Outcome failed = drive.Convert(checked);
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_THAT(failed.err, HasSubstr("does not hold this file's content"));
  EXPECT_TRUE(fs::exists(legacy));
  EXPECT_TRUE(fs::exists(result));
}

// ---- The report says what happened, all of it, once ------------------------------

// A JSON string's value at text[at] (its opening quote), decoded; at moves past it.
std::string DecodeJsonString(const std::string& text, std::size_t& at) {
  // Walks from the opening quote to the closing one. \n and \t become control characters, and any
  // other escaped character stands for itself, as in \" or \\.
  std::string out;
  EXPECT_EQ(text[at], '"');
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] != '\\') {
      out += text[at];
      continue;
    }
    const char c = text[++at];
    if (c != 'u') {
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      continue;
    }
    const unsigned code = std::stoul(text.substr(at + 1, 4), nullptr, 16);
    at += 4;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Steps past the closing quote, leaving at on the character after the string.
  ++at;
  return out;
}

// A line's fields in order, each with its value as written (strings decoded).
std::vector<std::pair<std::string, std::string>> Fields(const std::string& line) {
  // Parsing starts at 1, past the opening brace. The loop goes on while the next character opens a
  // key. It stops at the end of the line, or at anything that is not a quote after a comma.
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t at = 1;
  while (at < line.size() && line[at] == '"') {
    std::string key = DecodeJsonString(line, at);
    ++at;  // the colon
    std::string value;
    if (line[at] == '"') {
      value = DecodeJsonString(line, at);
    } else {
      // Non-string values such as true, false, null and numbers are kept as raw text up to the
      // next comma or closing brace.
      const std::size_t end = line.find_first_of(",}", at);
      value = line.substr(at, end - at);
      at = end;
    }
    fields.emplace_back(std::move(key), std::move(value));
    ++at;  // the comma or the closing brace
  }
  return fields;
}

// Returns the first field with this key. A missing key records a test failure and returns an empty
// string, so the caller's check fails on its own as well.
std::string Field(const std::string& line, const std::string& key) {
  for (const auto& [name, value] : Fields(line)) {
    if (name == key) return value;
  }
  ADD_FAILURE() << "no " << key << " in " << line;
  return {};
}

// The name as it was, from its escaped form (\\ and \xNN).
std::string Unescaped(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // "\x" is followed by two hex digits forming one byte. i += 3 skips the x and both digits, and
    // the loop's ++i skips the last. For example, "\xE2" yields the byte 0xE2.
    if (name[i] == '\\' && name[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (name[i] == '\\') {
      // Any other backslash quotes the next character, so "\\" gives a single backslash.
      out += name[++i];
    } else {
      out += name[i];
    }
  }
  return out;
}

// The counts of the summary line: done + failed + skipped (+ not looked at).
std::size_t SummaryCount(const std::string& err) {
  // Searches only from the last "encdec: ", the summary line. For each word, it backs up over the
  // digits just before it and adds them. For example, "3 done, 1 failed" gives 4. Words that are
  // absent count as nothing.
  const std::size_t summary = err.rfind("encdec: ");
  std::size_t total = 0;
  for (const char* what : {" done", " failed", " skipped", " not looked at"}) {
    const std::size_t at = err.find(what, summary);
    if (at == std::string::npos) continue;
    const std::size_t start = err.find_last_not_of("0123456789", at - 1) + 1;
    total += std::stoul(err.substr(start, at - start));
  }
  return total;
}

TEST(SideDoors, TheReportHasALineForEveryPathEachWithTheSameFieldsAndDistinctNames) {
  Drive drive;
  drive.Box().Folder("d");
  // The names need escaping in the report, through their bytes or a backslash. The test checks
  // that their escaped forms stay distinct and can be undone.
  for (const std::string name : {"caf\xe9.txt", "caf\xc3\xa9.txt", "back\\slash.txt"}) {
    drive.Legacy("d/" + name, Letter(name), "Tea");
  }
  drive.Box().Write("d/plain.txt", Letter("plain"));
  drive.Box().Write("d/unknown.bin", SampleText(5000).substr(300));
  drive.Box().Write("d/old.age", "not even age");
  drive.Box().Write("d/x.DECRYPTED", "a decryption's result");
  // Byte 9 of a Tea file is flipped and written back under the same name. That file must fail,
  // which makes the run's status 1.
  std::string damaged = ReadFile(drive.Legacy("d/damaged.txt", Letter("Fay"), "Tea"));
  damaged[9] ^= 0x40;
  drive.Box().Write("d/damaged.txtTea.ENCRYPTED", damaged);
  // A symbolic link and a FIFO are entries the walk must name in the report without converting.
  fs::create_symlink("plain.txt", drive.Root() / "d" / "link");
  ASSERT_EQ(::mkfifo((drive.Root() / "d" / "fifo").c_str(), 0644), 0);

  const fs::path report = drive.Root() / "report.jsonl";
  const Outcome r = drive.Convert(
      {"-p", "pw", "--recursive", "--report", report.string(), (drive.Root() / "d").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lines = Lines(report);
  // Every path of the folder once, and as many as the summary counts.
  const auto entries = std::distance(fs::directory_iterator(drive.Root() / "d"), {});
  // Entries are counted after the run, so they include the three age results made from the three
  // named letters. Each entry except those results has exactly one line.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(entries) - 3) << "each entry but the results";
  EXPECT_EQ(lines.size(), SummaryCount(r.err)) << r.err;
  std::set<std::string> sources;
  std::vector<std::string> keys;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::vector<std::string> these;
    for (const auto& [key, value] : Fields(line)) these.push_back(key);
    if (keys.empty()) keys = these;
    EXPECT_EQ(these, keys) << "the same fields on every line";
    // Escaped sources are unescaped before the file is looked up. symlink_status is used so the
    // link and FIFO count as themselves.
    const bool escaped = Field(line, "names_escaped") == "true";
    const std::string source = Field(line, "source");
    EXPECT_TRUE(sources.insert(source).second) << "two lines read alike: " << source;
    const std::string name = escaped ? Unescaped(source) : source;
    EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name;
    const std::string status = Field(line, "status");
    // A failed or skipped line must never claim its result was verified. A converted line must
    // name its result.
    if (status == "failed" || status == "skipped") {
      EXPECT_NE(Field(line, "verified"), "true");
    }
    if (status == "converted") {
      EXPECT_NE(Field(line, "result"), "null");
    }
  }
  for (const std::string kind : {"symbolic link", "FIFO", "age file", "decryption result",
                                 "not encrypted", "not identified"}) {
    EXPECT_THAT(r.err, HasSubstr(kind));
  }
}

// A stopped run says so, and names the files it never looked at.
TEST(SideDoors, AStoppedRunSaysHowManyFilesItNeverLookedAt) {
  Sandbox box;
  box.Folder("big");
  // Each file is sparse at 512 MiB, so decrypting all five takes long enough to interrupt mid-run.
  constexpr int kFiles = 5;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f";
    name += std::to_string(i) + "RC4.ENCRYPTED";
    const fs::path file = box.Root() / "big" / name;
    std::ofstream(file).close();
    fs::resize_file(file, std::uintmax_t{512} << 20);  // sparse: read fast, written slowly
  }
  const fs::path report = box.Root() / "report.jsonl";
  // -j 1 handles one file at a time, so files after the current one are still untouched when the
  // signal arrives.
  Encdec program({"decrypt", "--recursive", "-p", "k", "--accept-unverified", "-a", "RC4", "-j",
                  "1", "--report", report.string(), (box.Root() / "big").string()});
  // The interrupt is sent only once the run is reading, so at least one file is under way.
  ASSERT_TRUE(program.WaitForRead(std::uint64_t{8} << 20));
  program.Signal(SIGINT);
  const Outcome r = program.Finish();
  // Outcome reports a signal death as 128 plus the signal, so this is a run that SIGINT ended.
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_THAT(r.err, HasSubstr("encdec: stopped: "));
  const std::vector<std::string> lines = Lines(report);
  // Even a stopped run writes one line for every file, including those it never reached.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kFiles));
  std::size_t never = 0;
  for (const std::string& line : lines) never += Field(line, "status") == "not looked at";
  EXPECT_GE(never, 1u);
  EXPECT_THAT(r.err, HasSubstr("; " + std::to_string(never) + " not looked at"));
  // The summary's counts, including "not looked at", must add up to the report's lines.
  EXPECT_EQ(SummaryCount(r.err), lines.size()) << r.err;
}

// A dry run foretells what the real run cannot do: write in a folder that
// does not let it.
TEST(SideDoors, ADryRunForetellsAFolderItCannotWriteIn) {
  // The test needs to run as an unprivileged user. Root ignores the folder's permission bits, so
  // the write failure would never happen.
  if (!CannotDropPrivilegesReason().empty()) GTEST_SKIP() << CannotDropPrivilegesReason();
  Drive drive;
  drive.Box().Folder("d");
  drive.Legacy("d/letter.txt", Letter("Gus"), "Tea");
  // The source folder becomes read-only, so results could not be written beside the source.
  fs::permissions(drive.Root() / "d", fs::perms(0555));
  drive.Box().Folder("out");
  // The report goes in a separate folder, so only the source folder's permissions are at issue.
  const fs::path report = drive.Root() / "out" / "plan.jsonl";
  Encdec program({"convert", "-r", drive.Recipient(), "-p", "pw", "--recursive", "--dry-run",
                  "--report", report.string(), (drive.Root() / "d").string()},
                 {}, {}, {}, AsNobody());
  const Outcome r = program.Finish();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Cannot write in the folder of"));
  const std::vector<std::string> lines = Lines(report);
  // A dry run writes nothing, yet it still reports the folder it could not write in as a failure.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Field(lines[0], "status"), "failed");
}

// ---- Names that would reorder the screen -------------------------------------------

TEST(SideDoors, BidirectionalControlsInNamesAreEscapedEverywhere) {
  Drive drive;
  drive.Box().Folder("d");
  const std::string name = "invoice\xe2\x80\xaetxt.exe";  // shows as "invoiceexe.txt"
  const fs::path legacy = drive.Legacy("d/" + name, Letter("Hal"), "RC4");
  // The expected escaped form shows each byte of the control as \x with uppercase hex digits.
  const std::string escaped = "invoice\\xE2\\x80\\xAEtxt.exe";
  // Every command uses wrong passwords, so each one names the file in its messages.
  const std::vector<std::vector<std::string>> commands = {
      {"identify", "-p", "pw", "-p", "other", "--recursive", (drive.Root() / "d").string()},
      {"decrypt", "-p", "wrong", "-p", "worse", "--recursive", (drive.Root() / "d").string()},
      {"convert", "-r", drive.Recipient(), "-p", "wrong", legacy.string()},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome r = RunEncdec(args);
    // Neither output may carry the raw control bytes, and both must show the escaped name instead.
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("\xe2\x80\xae")));
    EXPECT_THAT(r.out + r.err, HasSubstr(escaped));
  }
}

}  // namespace
}  // namespace encdec::testing
