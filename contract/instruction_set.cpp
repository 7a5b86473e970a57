/*
 * Decides which instruction set the block functions use. A process-wide cap, stored atomically
 * with relaxed ordering, is combined with a processor check that runs once. AVX2 is chosen only
 * when the cap allows it and the processor supports it.
 */
#include "contract/instruction_set.h"

#include <atomic>

namespace encdec {
namespace {

std::atomic<InstructionSet> limit{InstructionSet::kAvx2};

}  // namespace

bool ProcessorRuns(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::kGeneric:
      return true;
    case InstructionSet::kAvx2:
#if defined(__x86_64__)
    {
      // Also tells whether the system saves the wide registers.
      static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
      }();
      return runs;
    }
#else
      return false;
#endif
  }
  return false;
}

InstructionSet ActiveInstructionSet() noexcept {
  const InstructionSet cap = limit.load(std::memory_order_relaxed);
  if (cap == InstructionSet::kAvx2 && ProcessorRuns(InstructionSet::kAvx2)) {
    return InstructionSet::kAvx2;
  }
  return InstructionSet::kGeneric;
}

void LimitInstructionSet(InstructionSet cap) noexcept {
  limit.store(cap, std::memory_order_relaxed);
}

}  // namespace encdec
