#pragma once

// OpenSSH keys as age recipients and identities: ssh-ed25519 (the Ed25519 key
// mapped to X25519) and ssh-rsa (RSA-OAEP-SHA-256), each stanza addressed by
// a tag, the first four bytes of the SHA-256 of the key's wire encoding.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/age/recipients/keys.h"

namespace encdec::age {

// RSA keys shorter than this are refused, as age refuses them.
inline constexpr int kMinRsaBits = 2048;

// Whether a line is an OpenSSH public key (of any type): "ssh-…", "ecdsa-…",
// "sk-…" followed by base64.
bool IsSshPublicKeyLine(std::string_view line);

// The key type of an OpenSSH public key line this build cannot encrypt to
// (ecdsa-sha2-nistp256, ssh-dss, sk-ssh-ed25519@openssh.com …), which a
// recipients file skips with a warning; nullopt for ssh-ed25519 and ssh-rsa.
std::optional<std::string> UnsupportedSshKeyType(std::string_view line);

// The size of a well-formed ssh-rsa public key line's key when it is under
// kMinRsaBits (a recipients file skips it, as age does); nullopt otherwise.
std::optional<int> UndersizedRsaKeyBits(std::string_view line);

// An "ssh-ed25519 AAAA… [comment]" or "ssh-rsa AAAA… [comment]" line. Throws
// Error for any other type, a malformed key or an RSA key under 2048 bits.
std::unique_ptr<Recipient> ParseSshRecipient(std::string_view line);

// Whether text is a private key file this parser reads: OpenSSH's own format,
// or PEM (PKCS#1 RSA, PKCS#8).
bool IsSshPrivateKeyFile(std::string_view text);

// The identity of an OpenSSH private key file (Ed25519 or RSA, in OpenSSH's
// format or PEM). A key protected by a passphrase becomes an identity that
// asks for it (through passphrase) only when a file has a stanza with its
// tag. Its public key comes from the file itself or, for PEM, from
// public_key_line (the text of its ".pub" file), without which it asks at
// once. Throws Error naming the file for what cannot be used.
std::unique_ptr<Identity> ParseSshIdentity(std::string_view text, std::string_view name,
                                           PassphraseSource passphrase,
                                           std::optional<std::string_view> public_key_line = {});

}  // namespace encdec::age
