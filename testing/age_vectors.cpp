/*
 * Loads age test vectors from the test data folder. Each vector file starts with "key: value"
 * lines, ends that header with an empty line, and then holds the age file's bytes. Those bytes are
 * inflated with zlib when the "compressed" field says "zlib". AgeVectorNames lists the vectors for
 * tests to iterate over.
 */
#include "testing/age_vectors.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testing/vectors.h"

namespace encdec::testing {
namespace {

Bytes Inflate(const Bytes& compressed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib cannot start");
  Bytes out;
  std::uint8_t buffer[1 << 16];
  z.next_in = const_cast<std::uint8_t*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  // Each pass inflates into the 64 KiB buffer and appends whatever it produced. Truncated input
  // ends the loop with a status other than Z_STREAM_END, which throws.
  while (status == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  if (status != Z_STREAM_END) throw std::runtime_error("a vector's zlib data is damaged");
  inflateEnd(&z);
  return out;
}

}  // namespace

AgeVector ReadAgeVector(const std::string& name) {
  const std::filesystem::path path = TestData() / "age" / "cctv" / name;
  std::ifstream in(path, std::ios::binary);
  const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AgeVector vector;
  std::size_t at = 0;
  for (;;) {
    // The line runs to the next newline, and at moves past that newline. The loop stops at the
    // empty line that ends the header, or when no newline is left.
    const auto end = std::find(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.end(), '\n');
    const std::string line(raw.begin() + static_cast<std::ptrdiff_t>(at), end);
    at = static_cast<std::size_t>(end - raw.begin()) + 1;
    if (line.empty() || end == raw.end()) break;
    const std::size_t colon = line.find(": ");
    vector.fields.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  // The min keeps at within raw when the file ends without a body.
  vector.file.assign(raw.begin() + static_cast<std::ptrdiff_t>(std::min(at, raw.size())),
                     raw.end());
  if (vector.Field("compressed") == "zlib") vector.file = Inflate(vector.file);
  return vector;
}

std::vector<std::string> AgeVectorNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TestData() / "age" / "cctv")) {
    // Only names without an extension are vectors.
    if (entry.path().extension().empty()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace encdec::testing
