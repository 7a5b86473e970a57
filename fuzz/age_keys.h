#pragma once

// The keys the age fuzz target decrypts with and its seeds are encrypted to.
// They protect nothing: they exist so that fuzzed inputs can reach the payload.
namespace encdec::fuzz {

inline constexpr const char* kAgeIdentity =
    "AGE-SECRET-KEY-1VPQ3LXQV0VK5RKCFVEYSGJYQ25PU6LCGAEEE8XH8G6KKSC636LWS5R7MXU";
inline constexpr const char* kAgeHybridIdentity =
    "AGE-SECRET-KEY-PQ-1K33YMP9JRKG8KQKMK4DKLANYPML2JAEF38G0TVRENEH28YP8H7JSYECE6D";
inline constexpr const char* kAgePassphrase = "fuzz";
// Work factors above this are refused at once, so that no input can make the
// target spend seconds in scrypt.
inline constexpr int kAgeMaxWorkFactor = 4;

}  // namespace encdec::fuzz
