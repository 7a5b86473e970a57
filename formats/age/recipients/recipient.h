#pragma once

// What every kind of age key is: a recipient wraps the file key into stanzas,
// an identity finds and unwraps the stanza addressed to it; and the rules
// that say which recipients may share a file.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "formats/age/format/file_key.h"
#include "formats/age/format/header.h"
#include "secure/secret.h"

namespace encdec::age {

// The label of recipients that resist a quantum computer: a file is sealed
// either only to such recipients or only to others.
inline constexpr std::string_view kPostQuantumLabel = "postquantum";

// Wraps a file key for one recipient into its stanzas.
class Recipient {
 public:
  virtual ~Recipient() = default;
  virtual std::vector<Stanza> Wrap(const FileKey& file_key) const = 0;
  // A passphrase recipient must be a file's only recipient.
  virtual bool IsPassphrase() const { return false; }
  // The labels of the stanzas Wrap makes: every recipient of a file must have
  // the same set (a post-quantum one is not mixed with classic ones).
  virtual std::vector<std::string> Labels() const { return {}; }
  // False for a recipient whose labels are known only once it has wrapped (a
  // plugin's, which states them then): it is judged after wrapping.
  virtual bool LabelsKnownBeforeWrap() const { return true; }
};

// Finds and unwraps the stanza addressed to it, if any.
class Identity {
 public:
  virtual ~Identity() = default;
  // The file key, or nullopt when no stanza is for this identity. Throws Error
  // for a malformed stanza of its own type.
  virtual std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const = 0;
  virtual bool IsPassphrase() const { return false; }
  // The recipient that encrypts to this identity as age-keygen -y writes it
  // ("age1…", an SSH public key line); empty where there is none in text.
  virtual std::string RecipientText() const { return {}; }
  // A recipient that encrypts to it without one in text (a plugin's
  // identity, which the plugin wraps for); null otherwise.
  virtual std::shared_ptr<const Recipient> SelfRecipient() const { return nullptr; }
};

// Throws Error saying why when recipients may not share a file: a passphrase
// beside anything else, or recipients whose labels differ (post-quantum ones
// beside classic ones).
void CheckRecipientsAgree(std::span<const std::unique_ptr<Recipient>> recipients);
void CheckRecipientsAgree(std::span<const std::shared_ptr<const Recipient>> recipients);

// Refuses label sets (one per recipient, as their stanzas carry them) that
// differ: age does not mix them. A plugin's labels are known only once it has
// wrapped, so the encryptor checks them again then.
void CheckLabelSetsAgree(std::span<const std::vector<std::string>> label_sets);

// For stanza parsers: the error for a malformed stanza of a type, and an
// argument that must be canonical base64 of exactly size bytes.
Error StanzaError(std::string_view type, const std::string& what);
std::optional<Bytes> DecodeExactly(std::string_view text, std::size_t size);

}  // namespace encdec::age
