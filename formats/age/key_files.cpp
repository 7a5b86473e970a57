/*
 * Turns typed keys and the text of identity and recipients files into Recipient and Identity
 * objects, choosing each key's parser by its prefix. ParseIdentityFile checks for an SSH private
 * key first, then an age-encrypted identity file, and otherwise reads a plain list. Plain lists
 * and recipients files go line by line through ForEachLine into ParseIdentity or ParseRecipient,
 * and each error is restated with the file name and line number. An encrypted identity file
 * becomes a ProtectedIdentityFile that keeps its ciphertext. On first use it decrypts through
 * OpenProtectedFile and DecryptIdentityFile, caching under a mutex either the identities inside or
 * the failure message.
 */
#include "formats/age/key_files.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/plugin/plugin.h"
#include "formats/age/recipients/pq_parse.h"
#include "formats/age/ssh/ssh_keys.h"

namespace encdec::age {
namespace {

// An identity file holds a few keys; a protected one that decrypts to more
// is not one.
constexpr std::size_t kMaxIdentityFileSize = 1 << 20;

// substr clamps to the text's length, so a text shorter than prefix compares unequal instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Lines of a key file, without their line ends (LF or CRLF), with their numbers.
template <class F>
void ForEachLine(std::string_view text, F&& handle) {
  // Numbers start at 1. A final line without a line end is still handled, and a trailing newline
  // adds no empty last line: "a\r\nb\n" yields (1, "a") and (2, "b"), while "\n\n" yields two
  // empty lines.
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    handle(++number, line);
  }
}

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name);
  quoted.push_back('"');
  return quoted;
}

// The binary header must start the text exactly, while the armored form is recognised after
// leading spaces, tabs and line ends; an empty or all-whitespace text matches neither.
bool IsAgeFile(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  const std::string_view body = start == std::string_view::npos ? "" : text.substr(start);
  return StartsWith(text, "age-encryption.org/") ||
         StartsWith(body, "-----BEGIN AGE ENCRYPTED FILE-----");
}

// The plain text of an identity file encrypted to a passphrase, decrypted in
// memory.
SecretBytes DecryptIdentityFile(std::string_view text, std::string_view name,
                                const PassphraseSource& passphrase, int max_work_factor) {
  // Without a PassphraseSource the file cannot be opened at all, so this fails before any
  // decryption is attempted.
  if (!passphrase) {
    throw OwnError("The identity file " + Quoted(name) +
                   " is encrypted with a passphrase, and there is no way to ask for it.");
  }
  // The only identity offered is a scrypt one, so only a file encrypted to a passphrase opens;
  // max_work_factor bounds the scrypt cost it accepts.
  std::vector<IdentityPtr> identities = {
      std::make_shared<ScryptIdentity>(passphrase, max_work_factor, std::string(name))};
  Decryptor decryptor(std::move(identities));
  SecretBytes plain;
  // Caps the plain text at kMaxIdentityFileSize (1 MiB) as it arrives, so an oversized file is
  // refused while decrypting rather than after; the thrown error is caught below and reported with
  // the file's name.
  const ByteSink collect = [&plain](std::span<const std::uint8_t> bytes) {
    if (plain.size() + bytes.size() > kMaxIdentityFileSize) {
      throw OwnError("it decrypts to more than an identity file holds");
    }
    plain.insert(plain.end(), bytes.begin(), bytes.end());
  };
  try {
    decryptor.Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, collect);
    // Finish comes after the whole text has gone through Update; both feed collect, so the size
    // cap covers every byte produced.
    decryptor.Finish(collect);
  } catch (const Error& error) {
    throw OwnError("Cannot decrypt the identity file " + Quoted(name) + ": " + error.Message());
  }
  return plain;
}

std::vector<std::unique_ptr<Identity>> OpenProtectedFile(std::string_view text,
                                                         std::string_view name,
                                                         const PassphraseSource& passphrase,
                                                         int max_work_factor) {
  const SecretBytes plain = DecryptIdentityFile(text, name, passphrase, max_work_factor);
  const std::string_view inner(reinterpret_cast<const char*>(plain.data()), plain.size());
  // Refusing a nested age file or SSH key means the inner text can only reach ParseIdentityFile's
  // line-by-line branch, so the default context (no passphrase, nothing opened now) is enough and
  // decryption never recurses.
  if (IsAgeFile(inner) || IsSshPrivateKeyFile(inner)) {
    throw OwnError("The identity file " + Quoted(name) +
                   " decrypts to something else than a list of age identities.");
  }
  return ParseIdentityFile(inner, name);
}

// An identity file encrypted with a passphrase, opened the first time a
// file's stanzas are tried with it. A failure to open it stands for every
// later file too, without asking again.
class ProtectedIdentityFile final : public Identity {
 public:
  ProtectedIdentityFile(std::string_view text, std::string_view name, PassphraseSource passphrase,
                        int max_work_factor)
      : text_(text.begin(), text.end()),
        name_(name),
        passphrase_(std::move(passphrase)),
        max_work_factor_(max_work_factor) {}

  // Stanzas that are all scrypt, or no stanzas at all (all_of is true on an empty span), return
  // nullopt without asking for the passphrase.
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    // A file made with a passphrase is for no identity in it: not worth asking.
    if (std::all_of(stanzas.begin(), stanzas.end(),
                    [](const Stanza& stanza) { return stanza.type == "scrypt"; })) {
      return std::nullopt;
    }
    // The lock makes concurrent callers wait for a single opening, so the passphrase is asked for
    // once; opened_ and failure_ are only read or set under it.
    std::lock_guard lock(mutex_);
    // A cached failure is rethrown as its message only, so later files fail at once instead of
    // asking again.
    if (failure_) throw OwnError(*failure_);
    if (!opened_) {
      try {
        const std::string_view text(reinterpret_cast<const char*>(text_.data()), text_.size());
        opened_ = OpenProtectedFile(text, name_, passphrase_, max_work_factor_);
      } catch (const Error& error) {
        // The message is stored before rethrowing, so this call still propagates the original
        // error.
        failure_ = error.Message();
        throw;
      }
    }
    // Inner identities are tried in file order; the first to unwrap wins, and nullopt means none
    // matched.
    for (const auto& identity : *opened_) {
      if (std::optional<FileKey> file_key = identity->Unwrap(stanzas)) return file_key;
    }
    return std::nullopt;
  }

 private:
  // The encrypted file's bytes, copied so this identity outlives the caller's text.
  SecretBytes text_;
  std::string name_;
  PassphraseSource passphrase_;
  int max_work_factor_;
  mutable std::mutex mutex_;
  // Empty until the first successful opening; at most one of opened_ and failure_ is ever set.
  mutable std::optional<std::vector<std::unique_ptr<Identity>>> opened_;
  mutable std::optional<std::string> failure_;
};

}  // namespace

// The hybrid and tag prefixes are checked before the plugin test. A native X25519 "age1…" key
// falls through to the last line because PluginNameOfRecipient finds its last '1' at index 3
// (bech32 data holds no '1') and rejects it.
std::unique_ptr<Recipient> ParseRecipient(std::string_view text) {
  if (StartsWith(text, "age1pq1")) return ParseHybridRecipient(text);
  if (StartsWith(text, "age1tagpq1")) return ParseHybridTagRecipient(text);
  if (StartsWith(text, "age1tag1")) return ParseTagRecipient(text);
  if (IsSshPublicKeyLine(text)) return ParseSshRecipient(text);
  if (PluginNameOfRecipient(text)) return ParsePluginRecipient(text);
  return std::make_unique<X25519Recipient>(X25519Recipient::Parse(text));
}

// Anything that is neither a hybrid nor a plugin identity goes to X25519Identity::Parse, whose
// error is what an unrecognised line reports.
std::unique_ptr<Identity> ParseIdentity(std::string_view text) {
  if (StartsWith(text, "AGE-SECRET-KEY-PQ-1")) return ParseHybridIdentity(text);
  if (PluginNameOfIdentity(text)) return ParsePluginIdentity(text);
  return std::make_unique<X25519Identity>(X25519Identity::Parse(text));
}

std::vector<std::unique_ptr<Identity>> ParseIdentityFile(std::string_view text,
                                                         std::string_view name,
                                                         const IdentityFileContext& context) {
  std::vector<std::unique_ptr<Identity>> identities;
  // Order matters: an SSH private key is recognised first, then an age-encrypted file, and only
  // other text is read as lines.
  if (IsSshPrivateKeyFile(text)) {
    identities.push_back(ParseSshIdentity(text, name, context.passphrase, context.public_key_line));
    return identities;
  }
  if (IsAgeFile(text)) {
    // Opening now asks for the passphrase and returns the inner identities directly; otherwise a
    // single ProtectedIdentityFile stands for them until stanzas are tried.
    if (context.open_protected_now) {
      return OpenProtectedFile(text, name, context.passphrase, context.max_work_factor);
    }
    identities.push_back(std::make_unique<ProtectedIdentityFile>(text, name, context.passphrase,
                                                                 context.max_work_factor));
    return identities;
  }
  ForEachLine(text, [&](std::size_t number, std::string_view line) {
    // Only lines that are empty or start with '#' are skipped; a line of spaces goes to
    // ParseIdentity and fails.
    if (line.empty() || line.front() == '#') return;
    try {
      identities.push_back(ParseIdentity(line));
    } catch (const Error& error) {
      // The first bad line ends parsing; its parser's message follows the file name and line
      // number.
      throw OwnError("Error in the identity file " + Quoted(name) + " at line " +
                     std::to_string(number) + ": " + error.Message());
    }
  });
  if (identities.empty()) {
    throw OwnError("No secret keys found in the identity file " + Quoted(name) +
                   ": it needs a line with an AGE-SECRET-KEY-1… or AGE-SECRET-KEY-PQ-1… key, as "
                   "age-keygen writes.");
  }
  return identities;
}

std::vector<std::unique_ptr<Recipient>> ParseRecipientsFile(std::string_view text,
                                                            std::string_view name,
                                                            const Warn& warn) {
  std::vector<std::unique_ptr<Recipient>> recipients;
  ForEachLine(text, [&](std::size_t number, std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    // Keys of SSH types age does not encrypt to are skipped, and only reported when warn is set.
    if (std::optional<std::string> type = UnsupportedSshKeyType(line)) {
      if (warn) {
        warn("recipients file " + Quoted(name) + ": ignoring unsupported SSH key of type \"" +
             *type + "\" at line " + std::to_string(number));
      }
      return;
    }
    // An RSA key under 2048 bits, as GitHub's .keys lists may hold, is
    // skipped with a warning, as age skips it.
    if (const std::optional<int> bits = UndersizedRsaKeyBits(line)) {
      if (warn) {
        warn("recipients file " + Quoted(name) +
             ": ignoring unsupported SSH key of type \"ssh-rsa\" at line " +
             std::to_string(number) + " (an RSA key of " + std::to_string(*bits) +
             " bits; age takes 2048 bits and more)");
      }
      return;
    }
    try {
      recipients.push_back(ParseRecipient(line));
    } catch (const Error& error) {
      throw OwnError("Error in the recipients file " + Quoted(name) + " at line " +
                     std::to_string(number) + ": " + error.Message());
    }
  });
  // Skipped lines add nothing, so a file holding only unsupported SSH keys fails here just like an
  // empty one.
  if (recipients.empty()) {
    throw OwnError("No recipients found in the recipients file " + Quoted(name) +
                   ": it needs a line with an age1… recipient or an ssh-ed25519 or ssh-rsa key.");
  }
  return recipients;
}

}  // namespace encdec::age
