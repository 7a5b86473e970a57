/*
 * Parses the known-answer vector files under the test data folder. Each line is trimmed and
 * comment lines are skipped. Section headers and blank lines close the current vector, and Name =
 * value lines fill its fields. The line of a vector's first field is kept for error messages.
 */
#include "testing/vectors.h"

#include <fstream>
#include <stdexcept>

namespace encdec::testing {
namespace {

std::string Trimmed(const std::string& text) {
  // Tabs and carriage returns count as space, so files with CRLF line ends read the same as plain
  // ones.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

const std::string& Vector::operator[](const std::string& name) const {
  const auto it = fields.find(name);
  if (it == fields.end()) {
    // A missing field throws with the vector's line, so a test that names a wrong field fails with
    // the location.
    throw std::out_of_range("the vector at line " + std::to_string(line) + " has no " + name);
  }
  return it->second;
}

std::filesystem::path TestData() {
  return ENCDEC_TEST_DATA;
}

std::vector<Vector> ReadVectors(const std::filesystem::path& relative_to_data) {
  const std::filesystem::path path = TestData() / relative_to_data;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<Vector> vectors;
  std::string section;
  Vector current;
  auto finish = [&] {
    // Only vectors with fields are kept, so runs of blank lines or an empty section add nothing.
    // The fresh vector inherits the current section.
    if (!current.fields.empty()) vectors.push_back(current);
    current = Vector{section, {}, 0};
  };
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    line = Trimmed(line);
    // A comment line does not end a vector; only a blank line or a section header does.
    if (line.starts_with('#')) continue;
    if (line.empty()) {
      finish();
    } else if (line.starts_with('[') && line.ends_with(']')) {
      finish();
      section = line.substr(1, line.size() - 2);
      current.section = section;
    } else {
      const auto equals = line.find('=');
      if (equals == std::string::npos) {
        throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": no '='");
      }
      if (current.fields.empty()) current.line = number;
      // Only the first '=' splits, so "Key = a=b" gives Key the value "a=b". A repeated name keeps
      // its last value.
      current.fields[Trimmed(line.substr(0, equals))] = Trimmed(line.substr(equals + 1));
    }
  }
  finish();
  return vectors;
}

}  // namespace encdec::testing
