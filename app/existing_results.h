#pragma once

#include <filesystem>
#include <vector>

#include "app/toolkit.h"
#include "jobs/job.h"

namespace encdec::app {

// A free name for a result kept beside an existing one: " (2)", " (3)" …
// before the source's extension when encrypting (report (2).txtTea.ENCRYPTED,
// report (2).txt.age), after the source's name otherwise.
std::filesystem::path NumberedFreeName(const Job& job);

// Asks the user before any existing result of the jobs is replaced: replace,
// keep both (the new ones under numbered names), or cancel (false).
bool SettleExistingResults(Toolkit& toolkit, std::vector<Job>& jobs);

}  // namespace encdec::app
