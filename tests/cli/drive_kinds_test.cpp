// A drive of every kind of content people keep, under RC4 and Crypto API,
// named and renamed, converted to age through the built encdec program: each
// is recognised and converted with the right password, none with a wrong one;
// a text too short to judge is converted only when unverified results are
// accepted; a legacy file inside a legacy file, or an archive whose member is
// named as one, is reported as still encrypted inside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The pieces one after another (a literal + std::string trips a false
// -Wrestrict of g++ 12).
std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::string all;
  for (const std::string_view piece : pieces) all += piece;
  return all;
}

bool HaveAge() {
  return fs::exists(AGE_PROGRAM);
}

std::string Encoded(std::string_view utf8, const char* encoding) {
  const iconv_t cd = iconv_open(encoding, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
  std::string in(utf8), out(utf8.size() * 4 + 4, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  EXPECT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1))
      << encoding;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// What a tool writes on its standard output, run in folder.
std::string ToolOutput(const fs::path& folder, const std::string& command) {
  const Outcome r = RunShell(Concat({"cd ", Quote(folder), " && ", command, " 2>/dev/null"}));
  EXPECT_EQ(r.status, 0) << command << ": the tool is missing (scripts/setup.sh)";
  return r.out;
}

std::string RandomText(std::mt19937& gen, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

std::string LittleEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// CRC-32 (IEEE 802.3, reflected), as 7-Zip stores it.
std::string Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return LittleEndian(~crc, 4);
}

constexpr std::string_view kJapanese =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした"
    "所でニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。";
constexpr std::string_view kSimplified =
    "我们的会议定于下周三上午十点在三楼会议室举行。请各位同事提前准备好本季度的工作总结和下一季度"
    "的计划。如有问题，请及时与我联系。谢谢大家的配合。丂丄丅丆丏丒丗丟丠両丣並丩丮丯丱丳丷丼";
constexpr std::string_view kTraditional =
    "我們的會議定於下週三上午十點在三樓會議室舉行。請各位同事提前準備好本季度的工作總結和下一季度"
    "的計劃。如有問題，請及時與我聯繫。謝謝大家的配合。";
constexpr std::string_view kKorean =
    "다음 주 수요일 오전 열 시에 삼층 회의실에서 회의가 있습니다. 이번 분기의 업무 보고서와 다음 "
    "분기의 계획을 미리 준비해 주시기 바랍니다. 감사합니다.";
constexpr std::string_view kRussian =
    "Дорогой Иван Петрович! Сообщаю Вам, что заседание совета состоится в следующую среду "
    "в десять часов утра в большом зале. Прошу подготовить отчёт о работе за квартал.\r\n";
constexpr std::string_view kEnglish =
    "Dear Ann, the meeting moves to Wednesday at ten, in the large room upstairs.\r\n";

// One plain file of each kind, made by the tools that make such files where
// there is one.
std::map<std::string, std::string> Kinds(const Sandbox& box) {
  std::mt19937 gen(2500);
  const fs::path tools = box.Folder("tools");
  std::string words;
  // Piece by piece: "w" + std::to_string trips a false -Wrestrict of g++ 12.
  while (words.size() < 15000) (words += 'w') += std::to_string(gen() % 5000) += ' ';
  std::ofstream(tools / "words.txt") << words;
  std::ofstream(tools / "noise.bin") << RandomText(gen, 16000);
  std::ofstream(tools / "letter.txt") << std::string(kEnglish) << words.substr(0, 3000);
  fs::create_directories(tools / "word");
  std::ofstream(tools / "[Content_Types].xml")
      << "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  std::ofstream(tools / "word" / "document.xml") << "<w:document>" << words << "</w:document>";
  std::ifstream png_in(fs::path(IDENTIFY_DATA) / "picture.png", std::ios::binary);
  std::ifstream zip_in(fs::path(IDENTIFY_DATA) / "archive.zip", std::ios::binary);

  // 7-Zip: the signature header, its CRC over the next header's place.
  const std::string next = LittleEndian(0, 8) + LittleEndian(1, 8) + Crc32("\x17");
  const std::string seven = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + Crc32(next) + next;
  // JPEG: an Exif segment (a thumbnail) of 20000 bytes, past the head.
  const auto segment = [&](char marker, std::size_t length) {
    const char header[] = {'\xFF', marker, static_cast<char>(length >> 8),
                           static_cast<char>(length)};
    return Concat({std::string_view(header, 4), RandomText(gen, length - 2)});
  };
  const std::string jpeg =
      Concat({"\xFF\xD8", segment('\xE1', 20000), segment('\xDB', 67), segment('\xC0', 17),
              segment('\xC4', 31), segment('\xDA', 12), RandomText(gen, 3000), "\xFF\xD9"});

  return {
      {"UTF-16LE with BOM", Concat({"\xFF\xFE", Encoded(kEnglish, "UTF-16LE")})},
      {"UTF-16BE", Encoded(kRussian, "UTF-16BE")},
      {"UTF-16LE Japanese", Encoded(kJapanese, "UTF-16LE")},
      {"Shift-JIS", Encoded(kJapanese, "SHIFT_JIS")},
      {"EUC-JP", Encoded(kJapanese, "EUC-JP")},
      {"GB 18030", Encoded(std::string(kSimplified) + std::string(kSimplified), "GB18030")},
      {"Big5", Encoded(kTraditional, "BIG5")},
      {"EUC-KR", Encoded(kKorean, "EUC-KR")},
      {"KOI8-R", Encoded(kRussian, "KOI8-R")},
      {"Windows-1251", Encoded(std::string(kRussian) + std::string(kRussian), "CP1251")},
      {"Zstandard, first block past the head", ToolOutput(tools, "zstd -q -1 -c words.txt")},
      {"Zstandard, raw blocks", ToolOutput(tools, "zstd -q -c noise.bin")},
      {"xz", ToolOutput(tools, "xz -c letter.txt")},
      {"bzip2", ToolOutput(tools, "bzip2 -c letter.txt")},
      {"gzip", ToolOutput(tools, "gzip -c letter.txt")},
      {"ZIP", std::string(std::istreambuf_iterator<char>(zip_in), {})},
      {"Office document", ToolOutput(tools, "zip -q -X - '[Content_Types].xml' word/document.xml")},
      {"7-Zip", seven},
      {"PDF", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
      {"SQLite", ToolOutput(tools,
                            "sqlite3 db 'create table t(x); insert into t values(1);' && "
                            "cat db")},
      {"JPEG", jpeg},
      {"PNG", std::string(std::istreambuf_iterator<char>(png_in), {})},
  };
}

struct Legacy {
  std::string kind;
  std::string plain;  // what its result must hold
  fs::path source;
};

// Encrypts plain under the algorithm into the drive, named as encdec names
// its results or renamed so that the name says nothing.
fs::path Encrypt(const Sandbox& box, const std::string& plain, const std::string& item,
                 bool renamed, int n) {
  std::string name = "drive/file";
  name += std::to_string(n);
  const fs::path file = box.Write(name, plain);
  const Outcome r = RunEncdec({"encrypt", "-a", item, "-p", "alpha", "-q", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  fs::remove(file);
  fs::path legacy = file.string() + item + ".ENCRYPTED";
  if (renamed) {
    std::string neutral_name = "blob";
    neutral_name += std::to_string(n);
    const fs::path neutral = box.Root() / "drive" / neutral_name;
    fs::rename(legacy, neutral);
    legacy = neutral;
  }
  return legacy;
}

fs::path ResultOf(const fs::path& source) {
  std::string name = source.string();
  const std::string ending = ".ENCRYPTED";
  if (name.ends_with(ending)) {
    name.resize(name.size() - ending.size());
    for (const char* item : {"RC4", "Crypto API"}) {
      if (name.ends_with(item)) name.resize(name.size() - std::string_view(item).size());
    }
  }
  return name + ".age";
}

std::size_t AgeFiles(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    n += entry.path().extension() == ".age";
  }
  return n;
}

// The report's line for a source.
std::string ReportLine(const fs::path& report, const fs::path& source) {
  std::ifstream lines(report);
  const std::string quoted = Concat({"\"", source.string(), "\""});
  for (std::string line; std::getline(lines, line);) {
    if (line.find(quoted) != std::string::npos) return line;
  }
  return "";
}

TEST(DriveOfEveryKind, RecognisedAndConvertedWithTheRightPasswordOnly) {
  ASSERT_TRUE(HaveAge()) << "age is needed (scripts/setup.sh installs it)";
  Sandbox box;
  box.Folder("drive");
  std::vector<Legacy> files;
  int n = 0;
  for (const auto& [kind, plain] : Kinds(box)) {
    ASSERT_FALSE(plain.empty()) << kind;
    for (const char* item : {"RC4", "Crypto API"}) {
      for (const bool renamed : {false, true}) {
        files.push_back({kind, plain, Encrypt(box, plain, item, renamed, ++n)});
      }
    }
  }
  // A ZIP archive holding a file whose name says it is a Tea file.
  const fs::path tools = box.Root() / "tools";
  std::mt19937 gen(7);
  std::ofstream(tools / "report.docTea.ENCRYPTED") << RandomText(gen, 4000);
  const std::string archive = ToolOutput(tools, "zip -q -X - report.docTea.ENCRYPTED");
  // A one-line note, and a BlowFish file inside each stream cipher's.
  const std::string note = "Call the bank about the loan on Monday.";
  std::vector<Legacy> notes, doubles, archives;
  std::vector<fs::path> shown_nothing;
  for (const char* item : {"RC4", "Crypto API"}) {
    for (const bool renamed : {false, true}) {
      notes.push_back({"note", note, Encrypt(box, note, item, renamed, ++n)});
      const fs::path inner = Encrypt(box, std::string(kEnglish) + "inner", "BlowFish", false, ++n);
      doubles.push_back(
          {"double", ReadFile(inner), Encrypt(box, ReadFile(inner), item, renamed, ++n)});
      fs::remove(inner);
      archives.push_back({"archive", archive, Encrypt(box, archive, item, renamed, ++n)});
      // Random bytes in the inner file: nothing shows the outer password
      // right, so nothing is converted.
      const fs::path noise = Encrypt(box, RandomText(gen, 3000), "BlowFish", false, ++n);
      shown_nothing.push_back(Encrypt(box, ReadFile(noise), item, renamed, ++n));
      fs::remove(noise);
    }
  }
  const fs::path key = box.Root() / "key.txt";
  ASSERT_EQ(RunEncdec({"keygen", "-o", key.string()}).status, 0);
  std::string recipient = RunEncdec({"keygen", "-y", key.string()}).out;
  recipient.pop_back();
  const fs::path drive = box.Root() / "drive";
  // Each run writes a report of its own: a report never replaces a file.
  fs::path report;
  int runs = 0;
  const auto convert = [&](const std::string& password, std::vector<std::string> more = {}) {
    report = box.Root() / ("report-" + std::to_string(++runs) + ".jsonl");
    std::vector<std::string> args = {"convert",     "-r",       recipient,       "-p", password,
                                     "--recursive", "--report", report.string(), "-j", "2"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(drive.string());
    return RunEncdec(args);
  };

  // A wrong password: no result at all, whatever the kind.
  const Outcome wrong = convert("wrong");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(AgeFiles(drive), 0u) << wrong.err;

  // The right one: every kind converted, its result decrypting with the real
  // age to the original; the notes wait for unverified results to be
  // accepted; the doubles convert their outer layer and say so.
  const Outcome right = convert("alpha");
  EXPECT_EQ(right.status, 1) << "the notes are too short to judge: " << right.err;
  for (const Legacy& file : files) {
    SCOPED_TRACE(file.kind + ": " + file.source.string());
    const Outcome opened =
        RunProgram(AGE_PROGRAM, {"-d", "-i", key.string(), ResultOf(file.source).string()});
    EXPECT_EQ(opened.status, 0) << ReportLine(report, file.source);
    EXPECT_TRUE(opened.out == file.plain);
  }
  for (const Legacy& file : notes) {
    SCOPED_TRACE(file.source.string());
    EXPECT_FALSE(fs::exists(ResultOf(file.source)));
    EXPECT_THAT(ReportLine(report, file.source), HasSubstr("too short to judge"));
  }
  EXPECT_THAT(right.err, HasSubstr("too short to judge"));
  for (const Legacy& file : doubles) {
    SCOPED_TRACE(file.source.string());
    const Outcome opened =
        RunProgram(AGE_PROGRAM, {"-d", "-i", key.string(), ResultOf(file.source).string()});
    EXPECT_TRUE(opened.out == file.plain);
    EXPECT_THAT(ReportLine(report, file.source), HasSubstr("still encrypted inside (BlowFish)"));
  }
  for (const Legacy& file : archives) {
    SCOPED_TRACE(file.source.string());
    const Outcome opened =
        RunProgram(AGE_PROGRAM, {"-d", "-i", key.string(), ResultOf(file.source).string()});
    EXPECT_TRUE(opened.out == file.plain);
    EXPECT_THAT(ReportLine(report, file.source),
                HasSubstr("still encrypted inside (Tea, by the name report.docTea.ENCRYPTED"));
  }
  for (const fs::path& source : shown_nothing) {
    EXPECT_FALSE(fs::exists(ResultOf(source))) << source;
    EXPECT_THAT(ReportLine(report, source), HasSubstr("\"result\":null")) << source;
  }
  EXPECT_EQ(AgeFiles(drive), files.size() + doubles.size() + archives.size());

  // Accepting unverified results converts the notes, marked not verified,
  // which the exit status says.
  const Outcome accepted = convert("alpha", {"--accept-unverified"});
  EXPECT_EQ(accepted.status, 3) << accepted.err;
  for (const Legacy& file : notes) {
    SCOPED_TRACE(file.source.string());
    const Outcome opened =
        RunProgram(AGE_PROGRAM, {"-d", "-i", key.string(), ResultOf(file.source).string()});
    EXPECT_TRUE(opened.out == note);
    const std::string line = ReportLine(report, file.source);
    EXPECT_THAT(line, HasSubstr("\"verified\":false"));
    EXPECT_THAT(line, HasSubstr("too short to judge"));
  }
}

}  // namespace
}  // namespace encdec::testing
