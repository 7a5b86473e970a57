#pragma once

// What the HPKE-sealed recipient kinds (post-quantum and tagged) share: their
// Bech32 recipient text, the refusal of an invalid key, and the stanza that
// carries a sealed file key.

#include <string>
#include <string_view>
#include <vector>

#include "crypto/hpke.h"
#include "error/error.h"
#include "formats/age/format/header.h"
#include "secure/secret.h"

namespace encdec::age::sealed {

std::string Text(const SecretBytes& bytes);
std::string Shorten(std::string_view text);

// The data of a lower-case recipient of the given kind.
SecretBytes DecodeRecipient(std::string_view text, std::string_view hrp, std::size_t size,
                            std::string_view kind);

Error InvalidKey(std::string_view text, std::string_view kind);

Stanza SealedStanza(std::string_view type, std::vector<std::string> args,
                    const hpke::SealedSecret16& sealed);

}  // namespace encdec::age::sealed
