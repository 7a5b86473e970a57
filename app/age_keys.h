#pragma once

#include <filesystem>
#include <vector>

#include "cipher/cipher.h"
#include "formats/age/age.h"
#include "formats/age/key_files.h"
#include "jobs/codec.h"

namespace encdec::app {

// The recipients of an age recipients file, as age -R reads it: "age1…"
// lines of every kind, SSH public keys, plugins' recipients. Lines skipped
// (SSH key types age does not encrypt to) are told to warn. Throws with a
// message that names the file and the line at fault.
std::vector<age::RecipientPtr> ReadRecipientsFile(const std::filesystem::path& file,
                                                  const age::Warn& warn = {});

// The identities of an identity file, as age -i reads it: age-keygen's
// "AGE-SECRET-KEY-…" lines, an SSH private key (with its ".pub" beside it, a
// protected PEM key need not be opened to be named), or such a file
// protected with a passphrase; read into memory that is wiped. A passphrase
// is asked of passphrase only when a file is first tried with the key.
std::vector<age::IdentityPtr> ReadIdentityFile(const std::filesystem::path& file,
                                               const age::PassphraseSource& passphrase = {});

// age with chosen keys behind the text operations of every algorithm:
// encrypts to the recipients as ASCII armor, decrypts with the identities.
// Text is UTF-8, as age reads and writes it; the password plays no part.
class AgeKeysCipher final : public Cipher {
 public:
  explicit AgeKeysCipher(AgeSettings settings) : settings_(std::move(settings)) {}

  std::string_view CipherWord() const override { return "age"; }
  PlainText PlainTextForm() const override { return PlainText::kUtf8; }

 protected:
  void MakeKey(PasswordView) override {}
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override;

 private:
  AgeSettings settings_;
};

}  // namespace encdec::app
