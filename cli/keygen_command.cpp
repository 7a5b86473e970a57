#include "cli/keygen_command.h"

#include <chrono>
#include <ostream>

#include "cli/age_options.h"
#include "cli/password.h"
#include "cli/request.h"
#include "formats/age/age.h"
#include "formats/age/keys.h"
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
    const auto* x25519 = dynamic_cast<const age::X25519Identity*>(identity.get());
    if (x25519 != nullptr) console.out << x25519->ToRecipient().Encode() << '\n';
  }
  return kExitSuccess;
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
    if (console.out_closed) throw Failure("standard output is closed: there is nowhere to print");
    if (request.passphrase) throw UsageError("keygen -y reads a key; it takes no --passphrase");
    return PrintRecipients(request, console);
  }
  if (!request.passphrase && PasswordGiven(request.password)) {
    throw UsageError("a passphrase option protects the new key only with --passphrase");
  }
  const age::X25519Identity identity = age::X25519Identity::Generate();
  SecretBytes text = age::IdentityFileText(identity, std::chrono::system_clock::now());
  if (request.passphrase) {
    SecretBytes passphrase = ObtainPasswordUtf8(request.password, Direction::kEncrypt, console,
                                                "Passphrase for the new key");
    if (passphrase.empty())
      throw Failure("an age passphrase cannot be empty (age itself refuses one)");
    text = EncryptedToPassphrase(text, std::move(passphrase));
  }
  const std::string recipient = identity.ToRecipient().Encode();
  if (request.output) {
    // Only its owner may read a secret key, whatever the umask says.
    Destination destination(*request.output, 0600, Destination::Existing::kKeep);
    destination.Write(text);
    destination.Commit();
  } else {
    if (console.out_closed) throw Failure("standard output is closed: give -o FILE");
    console.out.write(reinterpret_cast<const char*>(text.data()),
                      static_cast<std::streamsize>(text.size()));
  }
  console.err << "Public key: " << recipient << '\n';
  return kExitSuccess;
}

}  // namespace encdec::cli
