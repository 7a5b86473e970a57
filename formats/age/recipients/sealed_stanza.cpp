/*
 * Provides the helpers shared by the HPKE-sealed recipient kinds: turning Bech32 output into text,
 * shortening text for messages, decoding a recipient of a given prefix and length, the invalid-key
 * error, and a stanza whose body is a sealed secret. They hold no state and may be called in any
 * order.
 */
#include "formats/age/recipients/sealed_stanza.h"

#include "formats/age/format/bech32.h"

namespace encdec::age::sealed {

std::string Text(const SecretBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Texts over 40 bytes keep their first 40 and gain an ellipsis.
std::string Shorten(std::string_view text) {
  constexpr std::size_t kShown = 40;
  return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "…";
}

// The data of a lower-case recipient of the given kind.
SecretBytes DecodeRecipient(std::string_view text, std::string_view hrp, std::size_t size,
                            std::string_view kind) {
  Bech32 decoded;
  try {
    decoded = Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed recipient \"" + Shorten(text) + "\": " + error.Message() + ".");
  }
  // Refuses another prefix or data length even when the Bech32 itself is valid.
  if (decoded.hrp != hrp || decoded.data.size() != size) {
    throw OwnError("Malformed recipient \"" + Shorten(text) + "\": it is not a lower-case " +
                   std::string(kind) + ".");
  }
  return std::move(decoded.data);
}

Error InvalidKey(std::string_view text, std::string_view kind) {
  return OwnError("The recipient \"" + Shorten(text) + "\" is not a valid " + std::string(kind) +
                  " (its key is not on the curve or fails ML-KEM's modulus check): ask its owner "
                  "for the key again.");
}

Stanza SealedStanza(std::string_view type, std::vector<std::string> args,
                    const hpke::SealedSecret16& sealed) {
  return Stanza{std::string(type), std::move(args), Bytes(sealed.begin(), sealed.end())};
}

}  // namespace encdec::age::sealed
