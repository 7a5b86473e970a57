#pragma once

#include <filesystem>

#include "identify/identify.h"

namespace encdec {

// Reads a regular file's sample (its length, head and tail) for the identify
// probe, whatever its size, in two reads.
// beneath: as for SourceFile.
FileSample ReadFileSample(const std::filesystem::path& path,
                          const std::filesystem::path& beneath = {});
// The same from a file already open; name is for messages.
FileSample ReadFileSample(int fd, const std::filesystem::path& name);

// Which algorithms fit the file.
inline Identification IdentifyFile(const Identifier& identifier,
                                   const std::filesystem::path& path) {
  return identifier.Identify(ReadFileSample(path));
}

}  // namespace encdec
