#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace encdec::testing {

// One known-answer vector: its fields by name, and where it stands.
struct Vector {
  std::string section;  // the [Section] it stands under
  std::map<std::string, std::string> fields;
  int line = 0;  // of its first field, for messages

  const std::string& operator[](const std::string& name) const;
  bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

// Reads a vector file of tests/data: "# comment" lines, "[Section]" lines, and
// "Name = value" fields; a blank line ends a vector. The value is the rest of
// the line with surrounding spaces removed.
std::vector<Vector> ReadVectors(const std::filesystem::path& relative_to_data);

// The folder of test data, tests/data.
std::filesystem::path TestData();

}  // namespace encdec::testing
