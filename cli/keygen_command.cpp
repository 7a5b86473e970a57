/*
 * Makes a new age identity, optionally protected by a passphrase, or with -y prints the recipients
 * of an existing identity file. RunKeygenCommand checks the option combination first, throwing
 * UsageError before any key is generated or read. It then either hands off to PrintRecipients, or
 * generates the key, protects it when asked, and writes it. The public key goes to standard error,
 * so standard output carries only the identity file.
 */
#include "cli/keygen_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "cli/password.h"
#include "cli/request.h"
#include "jobs/age_keys.h"

namespace encdec::cli {
namespace {

// Loads the one identity file, with a prompt that asks for its passphrase through the password
// options, and prints each recipient found in it.
int PrintRecipients(const KeygenRequest& request, Console& console) {
  AgeOptions options;
  options.identity_files.push_back(*request.identity);
  KeyFilePrompts prompts;
  prompts.ask = [&request, &console](const std::string& prompt) {
    return ObtainPasswordUtf8(request.password, Direction::kDecrypt, console, prompt);
  };
  prompts.open_protected_now = true;
  const AgeSettings settings = MakeAgeSettings(options, nullptr, prompts);
  for (const std::string& recipient : RecipientsOf(settings)) console.out << recipient << '\n';
  return kExitSuccess;
}

// A secret key printed into a file that others may read is theirs too, as
// age-keygen warns.
void WarnIfOthersCanRead(Console& console) {
  struct stat st {};
  // Warns only when standard output is a regular file whose mode has group or other read bits:
  // 0644 & 0044 is 0044 and warns, 0600 gives 0. A terminal, a pipe or a failed fstat stays quiet.
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0044) == 0) return;
  console.err << "encdec: warning: writing a secret key to a file that other users can read; "
                 "make it private (chmod 600), or give -o FILE, which makes it so\n";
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
  // Without --passphrase a password option would have no effect, so it is refused rather than
  // ignored.
  if (!request.passphrase && PasswordGiven(request.password)) {
    throw UsageError("a passphrase option protects the new key only with --passphrase");
  }
  NewAgeKey key = GenerateAgeKey(request.post_quantum);
  if (request.passphrase) {
    SecretBytes passphrase = ObtainPasswordUtf8(request.password, Direction::kEncrypt, console,
                                                "Passphrase for the new key");
    // --no-password arrives here as an empty passphrase, which ObtainPasswordUtf8 returns without
    // refusing.
    if (passphrase.empty())
      throw Failure("an age passphrase cannot be empty (age itself refuses one)");
    key.identity_file = ProtectAgeKey(key.identity_file, std::move(passphrase));
  }
  if (request.output) {
    WriteSecretKeyFile(*request.output, key.identity_file);
  } else {
    if (console.out_closed) throw Failure("standard output is closed: give -o FILE");
    WarnIfOthersCanRead(console);
    // The identity file is raw bytes, written as they are rather than formatted.
    console.out.write(reinterpret_cast<const char*>(key.identity_file.data()),
                      static_cast<std::streamsize>(key.identity_file.size()));
  }
  console.err << "Public key: " << key.recipient << '\n';
  return kExitSuccess;
}

}  // namespace encdec::cli
