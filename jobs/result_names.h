#pragma once

#include <vector>

#include "jobs/job.h"

namespace encdec {

// Gives distinct names to conversions of one run that want the same one:
// the first source keeps NAME.age (sources whose names carry an algorithm
// first, then those whose names say nothing, each in the walk's order), each
// later one gets NAME.ITEM.age with the algorithm its name carries
// (copyright.Gost.age), and a number where that is not enough (NAME.2.age,
// NAME.ITEM.2.age). The rule depends on the tree alone, so a re-run finds
// the names it made.
void SeparateResultNames(std::vector<Job>& jobs);

}  // namespace encdec
