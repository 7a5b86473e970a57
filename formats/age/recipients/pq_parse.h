#pragma once

// Parsers of the post-quantum and tagged key types (pq_keys.h), declared
// apart so that the dispatch by prefix in keys.cpp can use them without the
// two headers including each other.

#include <memory>
#include <string_view>

namespace encdec::age {

class Recipient;
class Identity;

std::unique_ptr<Recipient> ParseHybridRecipient(std::string_view text);     // age1pq1…
std::unique_ptr<Recipient> ParseTagRecipient(std::string_view text);        // age1tag1…
std::unique_ptr<Recipient> ParseHybridTagRecipient(std::string_view text);  // age1tagpq1…
std::unique_ptr<Identity> ParseHybridIdentity(std::string_view text);  // AGE-SECRET-KEY-PQ-1…

}  // namespace encdec::age
