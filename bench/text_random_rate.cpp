// Measures how often uniformly random bytes pass the content judge's text
// rules, per length: each rule's own pass count beside the bound the judge
// uses for it, the length from which the judge trusts the rule, and what the
// whole judge makes of the buffers (recognised, too short to judge). The
// judge recognises random bytes only where a rule's bound is below its limit
// (2^-48 for a fixed rule), so "recognised" is expected to stay 0; the rule
// columns show how the bounds hold where passing is frequent enough to count.
//
// Usage: text_random_rate [BUFFERS_PER_LENGTH [LONGEST]]   (default 1000000, 4096)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "contract/bytes.h"
#include "identify/content_judge.h"
#include "identify/plain_text.h"
#include "identify/text_encodings.h"

namespace {

// The shortest length at which random bytes pass the rule with chance at
// most the limit.
std::size_t TrustedFrom(const encdec::TextRule& rule) {
  for (std::size_t n = 1; n <= 4096; ++n) {
    if (encdec::RandomRuleChance(rule, n) <= encdec::kRuleChanceLimit) return n;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long buffers = argc > 1 ? std::atol(argv[1]) : 1000000;
  const encdec::ContentJudge judge;
  const auto& rules = encdec::LegacyTextRules();
  std::printf("Rules (bound on random bytes passing at 64 and 256 bytes; trusted from):\n");
  std::printf("  %-28s %12s %12s %8s\n", "UTF-8 or Windows-1252", "2^-", "2^-", "bytes");
  std::size_t text_from = 1;
  while (encdec::RandomTextChance(text_from) > encdec::kTextChanceLimit) ++text_from;
  std::printf("  %-28s %12.1f %12.1f %8zu\n", "UTF-8 or Windows-1252",
              -std::log2(encdec::RandomTextChance(64)), -std::log2(encdec::RandomTextChance(256)),
              text_from);
  for (const encdec::TextRule& rule : rules) {
    static const char* const kLetters[] = {"alphabetic", "Cyrillic", "Japanese",
                                           "Chinese",    "Korean",   "East Asian"};
    const std::string name =
        std::string(rule.label) + " " + kLetters[static_cast<int>(rule.letters)];
    std::printf("  %-28s %12.1f %12.1f %8zu\n", name.c_str(),
                -std::log2(encdec::RandomRuleChance(rule, 64)),
                -std::log2(encdec::RandomRuleChance(rule, 256)), TrustedFrom(rule));
  }
  std::mt19937_64 gen(20261213);
  std::printf("\nPer %ld random buffers of each length (truncated heads):\n", buffers);
  std::printf("%6s %10s %10s | passes of each rule above, in its order (bound x buffers)\n",
              "length", "recognised", "too short");
  const std::vector<std::size_t> all = {8, 16, 24, 32, 48, 64, 96, 128, 256, 1024, 4096};
  const std::size_t last = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4096;
  for (const std::size_t size : all) {
    if (size > last) break;
    long recognised = 0, too_short = 0;
    std::vector<long> passes(rules.size());
    encdec::Bytes bytes(size);
    for (long i = 0; i < buffers; ++i) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
      const encdec::ContentVerdict verdict = judge.Judge(bytes, true);
      if (verdict.recognition == encdec::Recognition::kRecognised) {
        ++recognised;
        std::printf("  recognised as %s:", verdict.kind.c_str());
        for (const std::uint8_t b : bytes) std::printf(" %02X", b);
        std::printf("\n");
      }
      too_short += verdict.recognition == encdec::Recognition::kTooShortToTell;
      for (std::size_t r = 0; r < rules.size(); ++r) {
        passes[r] += encdec::PassesTextRule(rules[r], bytes, true);
      }
    }
    std::printf("%6zu %10ld %10ld |", size, recognised, too_short);
    for (std::size_t r = 0; r < rules.size(); ++r) {
      const double expected =
          encdec::RandomRuleChance(rules[r], size) * static_cast<double>(buffers);
      std::printf(" %ld (%.3g)", passes[r], expected);
    }
    std::printf("\n");
  }
}
