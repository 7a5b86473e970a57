#pragma once

// age's native recipients: X25519 public keys ("age1…") and their secret keys.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/age/recipients/recipient.h"

namespace encdec::age {

// An X25519 public key, written "age1…".
class X25519Recipient final : public Recipient {
 public:
  explicit X25519Recipient(const PublicKey& key) : key_(key) {}
  // Throws Error naming what is wrong, and refusing the kinds of recipient this
  // build cannot use (post-quantum, tagged, plugin, SSH) with the reason.
  static X25519Recipient Parse(std::string_view text);

  std::string Encode() const;
  const PublicKey& PublicKeyBytes() const { return key_; }
  std::vector<Stanza> Wrap(const FileKey& file_key) const override;
  bool operator==(const X25519Recipient& other) const { return key_ == other.key_; }

 private:
  PublicKey key_;
};

// An X25519 secret key, written "AGE-SECRET-KEY-1…".
class X25519Identity final : public Identity {
 public:
  static X25519Identity Generate();
  // Throws Error without repeating the (secret) text; refuses post-quantum and
  // plugin identities with the reason.
  static X25519Identity Parse(std::string_view text);

  SecretBytes Encode() const;
  X25519Recipient ToRecipient() const { return X25519Recipient(public_key_); }
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override;
  std::string RecipientText() const override { return ToRecipient().Encode(); }

 private:
  explicit X25519Identity(std::span<const std::uint8_t, kKeySize> secret);
  Key secret_;
  PublicKey public_key_;
};

// The text age-keygen writes for a new key: "# created: <RFC 3339 local
// time>", "# public key: <recipient>" and the secret key, each on its line.
SecretBytes IdentityFileText(std::string_view recipient, std::span<const std::uint8_t> secret_key,
                             std::chrono::system_clock::time_point created);
SecretBytes IdentityFileText(const X25519Identity& identity,
                             std::chrono::system_clock::time_point created);

}  // namespace encdec::age
