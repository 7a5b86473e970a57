#pragma once

#include <map>
#include <string>
#include <vector>

#include "contract/bytes.h"

namespace encdec::testing {

// One of the CCTV age test vectors of tests/data/age/cctv: its header fields
// ("expect", "payload", "identity", "passphrase" …) and the age file itself.
struct AgeVector {
  std::multimap<std::string, std::string> fields;
  Bytes file;

  std::string Field(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> values;
    for (auto [it, end] = fields.equal_range(key); it != end; ++it) values.push_back(it->second);
    return values;
  }
};

// Reads the vector of that name (its zlib-compressed file inflated).
AgeVector ReadAgeVector(const std::string& name);

// The names of all the vectors, sorted.
std::vector<std::string> AgeVectorNames();

}  // namespace encdec::testing
