#pragma once

// The Node test oracles (typage and noble's ML-KEM, in tests/oracles): a
// batch of requests, one per line, answered line for line by one run of
// tests/oracles/oracle.mjs. The test program defines NODE_PROGRAM and
// ENCDEC_ORACLES. A missing node or missing oracles fail the test: the setup
// script installs both.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"

namespace encdec::testing {

// Lower-case hex, as the oracle reads and writes bytes.
inline std::string LowerHex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

inline std::vector<std::string> AskOracle(const std::vector<std::string>& requests) {
  namespace fs = std::filesystem;
  std::string input;
  for (const std::string& request : requests) input += request + "\n";
  const fs::path program = NODE_PROGRAM;
  if (program.empty() || !fs::exists(program)) {
    ADD_FAILURE() << "node is missing: run scripts/setup.sh";
    return {};
  }
  if (!fs::exists(fs::path(ENCDEC_ORACLES) / "node_modules" / "age-encryption")) {
    ADD_FAILURE() << "the Node oracles are missing: run scripts/setup.sh";
    return {};
  }
  const Outcome outcome = RunProgram(program, {std::string(ENCDEC_ORACLES) + "/oracle.mjs"}, input);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> answers;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  EXPECT_EQ(answers.size(), requests.size()) << outcome.err;
  answers.resize(requests.size());
  return answers;
}

}  // namespace encdec::testing
