#include "cli/keygen_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>

#include "cli/age_options.h"
#include "cli/password.h"
#include "cli/request.h"
#include "formats/age/age.h"
#include "formats/age/keys.h"
#include "formats/age/pq_keys.h"
#include "io/destination.h"

namespace encdec::cli {
namespace {

int PrintRecipients(const KeygenRequest& request, Console& console) {
  AgeOptions options;
  options.identity_files.push_back(*request.identity);
  KeyFilePrompts prompts;
  prompts.ask = [&request, &console](const std::string& prompt) {
    return ObtainPasswordUtf8(request.password, Direction::kDecrypt, console, prompt);
  };
  prompts.open_protected_now = true;
  const AgeSettings settings = MakeAgeSettings(options, nullptr, prompts);
  for (const age::IdentityPtr& identity : settings.identities) {
    if (const auto* x25519 = dynamic_cast<const age::X25519Identity*>(identity.get())) {
      console.out << x25519->ToRecipient().Encode() << '\n';
    } else if (const auto* hybrid = dynamic_cast<const age::HybridIdentity*>(identity.get())) {
      console.out << hybrid->ToRecipient().Encode() << '\n';
    }
  }
  return kExitSuccess;
}

// A secret key printed into a file that others may read is theirs too, as
// age-keygen warns.
void WarnIfOthersCanRead(Console& console) {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0044) == 0) return;
  console.err << "encdec: warning: writing a secret key to a file that other users can read; "
                 "make it private (chmod 600), or give -o FILE, which makes it so\n";
}

// The identity file text encrypted to a passphrase, armored.
SecretBytes EncryptedToPassphrase(const SecretBytes& text, SecretBytes passphrase) {
  const std::unique_ptr<age::Encryptor> encryptor =
      age::EncryptWithPassphrase(std::move(passphrase), age::Armor::kArmored);
  SecretBytes sealed;
  const ByteSink collect = [&sealed](std::span<const std::uint8_t> bytes) {
    sealed.insert(sealed.end(), bytes.begin(), bytes.end());
  };
  encryptor->Update(text, collect);
  encryptor->Finish(collect);
  return sealed;
}

}  // namespace

int RunKeygenCommand(const KeygenRequest& request, Console& console) {
  if (request.identity) {
    if (request.output) throw UsageError("keygen -y prints to standard output; it takes no -o");
    if (request.post_quantum) {
      throw UsageError("keygen -y prints the recipients the identity file holds; it takes no --pq");
    }
    if (console.out_closed) throw Failure("standard output is closed: there is nowhere to print");
    if (request.passphrase) throw UsageError("keygen -y reads a key; it takes no --passphrase");
    return PrintRecipients(request, console);
  }
  if (!request.passphrase && PasswordGiven(request.password)) {
    throw UsageError("a passphrase option protects the new key only with --passphrase");
  }
  SecretBytes text;
  std::string recipient;
  const auto now = std::chrono::system_clock::now();
  if (request.post_quantum) {
    const age::HybridIdentity identity = age::HybridIdentity::Generate();
    text = age::IdentityFileText(identity, now);
    recipient = identity.ToRecipient().Encode();
  } else {
    const age::X25519Identity identity = age::X25519Identity::Generate();
    text = age::IdentityFileText(identity, now);
    recipient = identity.ToRecipient().Encode();
  }
  if (request.passphrase) {
    SecretBytes passphrase = ObtainPasswordUtf8(request.password, Direction::kEncrypt, console,
                                                "Passphrase for the new key");
    if (passphrase.empty())
      throw Failure("an age passphrase cannot be empty (age itself refuses one)");
    text = EncryptedToPassphrase(text, std::move(passphrase));
  }
  if (request.output) {
    // Only its owner may read a secret key, whatever the umask says.
    Destination destination(*request.output, 0600, Destination::Existing::kKeep);
    destination.Write(text);
    destination.Commit();
  } else {
    if (console.out_closed) throw Failure("standard output is closed: give -o FILE");
    WarnIfOthersCanRead(console);
    console.out.write(reinterpret_cast<const char*>(text.data()),
                      static_cast<std::streamsize>(text.size()));
  }
  console.err << "Public key: " << recipient << '\n';
  return kExitSuccess;
}

}  // namespace encdec::cli
