#pragma once

namespace encdec {

// The instruction sets the block functions have versions for. The build stays
// generic x86-64; a function with a version for a wider set picks it at run
// time, when the processor has it, so every path gives the same bytes.
enum class InstructionSet { kGeneric, kAvx2 };

// Whether this processor runs the set.
bool ProcessorRuns(InstructionSet set) noexcept;

// The widest set the processor runs, capped by LimitInstructionSet.
InstructionSet ActiveInstructionSet() noexcept;

// Caps the sets the block functions use, for the whole process (kAvx2, the
// default, caps nothing the functions use). Tests run the generic path on any
// processor this way; benchmarks compare the paths.
void LimitInstructionSet(InstructionSet limit) noexcept;

}  // namespace encdec
