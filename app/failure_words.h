#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "jobs/batch.h"
#include "jobs/job.h"

namespace encdec::app {

// What the window says of failures, in plain words first.

// An error's own message, escaped as the window shows texts.
std::u16string ShownMessage(const std::exception& e);
// Whether a text action that failed so had set the key from its password
// first: only a character the code page cannot carry, in the password or
// the text, is refused before the key is made.
bool KeySetBefore(const std::exception& failure);
// What a failed file job's message box says under its headline: the file,
// and what usually lies behind such a failure.
std::u16string FileFailureDetails(const std::filesystem::path& file, const std::u16string& cause);
// What to do about a failure, in plain words, for the errors whose message
// says little to someone who is not an expert; empty when there is nothing
// particular to say. text: of a text action rather than a file's.
std::u16string Advice(const std::exception& e, Direction dir, bool text);
// "Skipped: 2 already converted, 1 not encrypted", the kinds the jobs named;
// empty when they skipped none.
std::u16string SkippedKindsText(const BatchSummary& summary);

}  // namespace encdec::app
