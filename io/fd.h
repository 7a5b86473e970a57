#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"

namespace encdec {

// Every read and write of a descriptor goes through these, under one rule: a
// call that a signal interrupts (EINTR) is retried, unless a stop signal has
// asked the work to stop (io/interrupt.h), which ends it with Cancelled; any
// other failure throws an Error "Cannot read NAME: reason" (or write). name is
// what the message calls the descriptor ("'notes.txt'", "standard input").

// One read of at most out.size() bytes; 0 only at the end of the input.
std::size_t ReadSome(int fd, std::span<std::uint8_t> out, std::string_view name);

// Reads until out is full or the input ends; returns how much was read.
std::size_t ReadFully(int fd, std::span<std::uint8_t> out, std::string_view name);

// Reads exactly out.size() bytes at offset, without moving the file position;
// a file that ends first "shrank while it was read".
void ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset, std::string_view name);

// Writes all of data.
void WriteFully(int fd, std::span<const std::uint8_t> data, std::string_view name);

// The error of a failed system call on a named thing: "ACTION NAME: reason".
Error SystemError(std::string_view action, std::string_view name, int err);

}  // namespace encdec
