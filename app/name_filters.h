#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jobs/formats.h"

namespace encdec::app {

// A dialog filter of "description|pattern" pairs as name filters of the form
// "description (patterns)". "*.*" means every name, with or without a dot, as
// on the system the patterns come from; a description that already ends with
// its own pattern in parentheses is not given it twice. "*.*.ENDING" under a
// description that ends in "(ITEM)" lists only the names ending in ITEM +
// ".ENDING": the files that item wrote, not every algorithm's; the pattern
// then names the item, and "(ITEM)" leaves the description.
std::vector<std::u16string> NameFilters(std::u16string_view filter);

// The file dialog's filter for the files a format encrypted:
// "Tea (Tea)|*.*.ENCRYPTED", and "age (age)|*.age".
std::u16string EncryptedFilesFilter(const Algorithm& format);
// The same for the files of every format, by their endings alone.
std::u16string EncryptedFilesFilter();

}  // namespace encdec::app
