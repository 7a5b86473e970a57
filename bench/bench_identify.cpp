// Telling a file's algorithm beside reading the whole file, the least any
// whole-file approach pays. The probe reads a file's first 4 KiB and last 16
// bytes, so its time should not grow with the file: 4 KiB, 1 MiB and 300 MiB
// files are told, each an RC4-encrypted text (its stored head written, the
// rest left sparse), the case where all seven checks run, libmagic aside.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "identify/identify.h"
#include "io/file_sample.h"
#include "text/password.h"

namespace {

namespace fs = std::filesystem;
const std::u16string kPassword = u"bench password";

encdec::Bytes Text(std::size_t n) {
  const std::string line = "Minutes of the meeting of 14 March: the budget was agreed.\n";
  encdec::Bytes text;
  while (text.size() < n) text.insert(text.end(), line.begin(), line.end());
  text.resize(n);
  return text;
}

encdec::Bytes Encrypted(std::string_view item, encdec::Bytes bytes) {
  encdec::FindAlgorithm(item)->create()->EncryptByte(bytes, encdec::PasswordBytes(kPassword));
  return bytes;
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "encdec-bench-identify-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { fs::remove_all(Folder()); });
    return fs::path(pattern);
  }();
  return folder;
}

// An RC4 file of size bytes: the encryption of a text's first 4 KiB, then a hole.
fs::path Rc4File(std::int64_t size) {
  const fs::path path = Folder() / ("rc4-" + std::to_string(size));
  if (fs::exists(path)) return path;
  const encdec::Bytes head = Encrypted("RC4", Text(encdec::kProbeHeadSize));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) < 0 || ::ftruncate(fd, size) != 0) {
    std::abort();
  }
  ::close(fd);
  return path;
}

void BM_Identify(benchmark::State& state) {
  const fs::path path = Rc4File(state.range(0));
  const encdec::Identifier identifier(encdec::PasswordForms{kPassword});
  for (auto _ : state) {
    const encdec::Identification found = IdentifyFile(identifier, path);
    if (encdec::Describe(found) != "RC4") state.SkipWithError("not told as RC4");
  }
}

void BM_ReadWholeFile(benchmark::State& state) {
  const fs::path path = Rc4File(state.range(0));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
  }
}

// Many small files of every algorithm under one password, as a folder of old
// files would be told; the time is per file.
void BM_IdentifyManyFiles(benchmark::State& state) {
  std::vector<fs::path> files;
  for (int i = 0; i < 210; ++i) {
    const auto& algorithm = encdec::Algorithms()[static_cast<std::size_t>(i) % 7];
    const fs::path path = Folder() / ("many-" + std::to_string(i));
    const encdec::Bytes bytes =
        Encrypted(algorithm.item, Text(1000 + 37 * static_cast<std::size_t>(i)));
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    files.push_back(path);
  }
  const encdec::Identifier identifier(encdec::PasswordForms{kPassword});
  for (auto _ : state) {
    for (const fs::path& path : files) {
      if (!IdentifyFile(identifier, path).Certain()) state.SkipWithError("a file was not told");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

// Keying the seven algorithms (Crypto API through one provider session) and,
// unless shared, loading libmagic's database.
void BM_NewIdentifier(benchmark::State& state) {
  const encdec::PasswordForms password(kPassword);
  for (auto _ : state) benchmark::DoNotOptimize(encdec::Identifier(password));
}

void BM_NewIdentifierSharingTheJudge(benchmark::State& state) {
  const auto judge = std::make_shared<const encdec::ContentJudge>();
  const encdec::PasswordForms password(kPassword);
  for (auto _ : state) benchmark::DoNotOptimize(encdec::Identifier(password, {}, judge));
}

constexpr std::int64_t kMiB = 1 << 20;

}  // namespace

BENCHMARK(BM_Identify)->Arg(4096)->Arg(kMiB)->Arg(300 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWholeFile)->Arg(300 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentifyManyFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewIdentifier)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewIdentifierSharingTheJudge)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
