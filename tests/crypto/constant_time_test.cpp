// Constant time in the secret: the probe (ct_probe.cpp) runs ML-KEM-768
// decapsulation and the hybrid unwrap under valgrind's memcheck with the
// secret keys marked undefined. No report may point into our ML-KEM, X-Wing or
// HPKE code; the probe's deliberate leak must be reported, or the check
// proves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"

namespace encdec::testing {
namespace {

namespace fs = std::filesystem;

// For each report, the innermost frame in the probe itself (our code is
// linked into it; OpenSSL, the C library and valgrind's own replacements are
// not): "Function (in …/crypto_ct_probe)".
std::vector<std::string> ReportedFunctions(const std::string& log, const std::string& probe) {
  std::vector<std::string> functions;
  std::istringstream lines(log);
  bool in_report = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("uninitialised value") != std::string::npos) {
      in_report = true;
      continue;
    }
    const std::size_t frame = line.find(": ", line.find("0x"));
    if (!in_report || frame == std::string::npos) continue;
    if (line.find("(in " + probe + ")") == std::string::npos) continue;
    functions.push_back(line.substr(frame + 2));
    in_report = false;
  }
  return functions;
}

bool InOurKemCode(const std::string& function) {
  for (const char* name : {"mlkem768::", "xwing::", "hpke::", "mlkem768p256::",
                           "CombineSharedSecrets", "Sha3_", "Shake"}) {
    if (function.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(ConstantTime, DecapsulationAndHybridUnwrapUnderMemcheck) {
  const fs::path valgrind = VALGRIND_PROGRAM;
  ASSERT_TRUE(!valgrind.empty() && fs::exists(valgrind))
      << "valgrind is missing: run scripts/setup.sh";
  const Outcome run =
      RunProgram(valgrind, {"-q", "--num-callers=12", "--error-limit=no", CRYPTO_CT_PROBE});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("ML-KEM-768 decapsulation: right"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("X-Wing and HPKE unwrap: right"), std::string::npos) << run.out;

  const std::vector<std::string> functions = ReportedFunctions(run.err, CRYPTO_CT_PROBE);
  bool control_seen = false;
  for (const std::string& function : functions) {
    if (function.find("ControlLeak") != std::string::npos) {
      control_seen = true;
      continue;
    }
    EXPECT_FALSE(InOurKemCode(function))
        << "a secret decides a branch or an address in " << function << "\n"
        << run.err;
    // Reports reached from elsewhere (OpenSSL's X25519 and tag checks, which
    // only tell whether a share is of low order or a ciphertext authentic)
    // are shown.
    if (!InOurKemCode(function)) std::printf("outside our KEM code: %s\n", function.c_str());
  }
  EXPECT_TRUE(control_seen) << "memcheck did not see the deliberate leak:\n" << run.err;
}

}  // namespace
}  // namespace encdec::testing
