#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/bytes.h"

namespace encdec::testing {

// The item texts of the algorithms whose output is a block container.
const std::vector<std::string>& BlockCipherItems();

// A plain (not yet chained) container of data: the two random words, the
// size descriptor, the data and the zero fill.
Bytes PlainContainer(std::uint32_t random1, std::uint32_t random2, const Bytes& data);

// The message of the block cipher's size-descriptor error.
std::string SizeMessage(std::string_view item);

// A plain (not yet chained) container of total bytes: two random words, the
// size descriptor as given, whatever it says, then data bytes 'a', 'b', ...
// up to the end.
Bytes PlainContainer(std::size_t total, std::int32_t descriptor);

// The stored form of a plain container under the block cipher named by item:
// chained block by block with the cipher's own block function, as the
// container's encryption would do it.
Bytes Seal(std::string_view item, const Bytes& plain, std::u16string_view password);

// The block cipher's own container encryption of data, with the given random words.
Bytes EncryptWithRandomWords(std::string_view item, const Bytes& data, std::u16string_view password,
                             std::uint32_t random1, std::uint32_t random2);

}  // namespace encdec::testing
