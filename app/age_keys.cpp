#include "app/age_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "cipher/error.h"
#include "formats/age/key_files.h"
#include "io/fd.h"
#include "secure/secret.h"
#include "text/shown_name.h"

namespace encdec::app {

namespace {

// Key files are small; anything larger is not one.
constexpr std::size_t kLargestKeyFile = 1 << 20;

SecretBytes ReadKeyFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    throw OwnError("Cannot open " + QuotedName(file) + ": " +
                   std::generic_category().message(errno));
  }
  SecretBytes content(kLargestKeyFile + 1);
  std::size_t got = 0;
  try {
    got = ReadFully(fd, content, QuotedName(file));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (got > kLargestKeyFile) throw OwnError(QuotedName(file) + " is too large to be a key file");
  content.resize(got);
  return content;
}

std::string_view TextOf(const SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::vector<age::RecipientPtr> ReadRecipientsFile(const std::filesystem::path& file,
                                                  const age::Warn& warn) {
  const SecretBytes content = ReadKeyFile(file);
  std::vector<age::RecipientPtr> recipients;
  for (auto& recipient : age::ParseRecipientsFile(TextOf(content), ShownName(file), warn)) {
    recipients.push_back(std::move(recipient));
  }
  return recipients;
}

std::vector<age::IdentityPtr> ReadIdentityFile(const std::filesystem::path& file,
                                               const age::PassphraseSource& passphrase) {
  const SecretBytes content = ReadKeyFile(file);
  age::IdentityFileContext context;
  context.passphrase = passphrase;
  std::filesystem::path public_key = file;
  public_key += ".pub";
  std::error_code error;
  if (std::filesystem::is_regular_file(public_key, error)) {
    const SecretBytes line = ReadKeyFile(public_key);
    context.public_key_line = std::string(TextOf(line));
  }
  std::vector<age::IdentityPtr> identities;
  for (auto& identity : age::ParseIdentityFile(TextOf(content), ShownName(file), context)) {
    identities.push_back(std::move(identity));
  }
  return identities;
}

void AgeKeysCipher::TransformBytes(Bytes& buffer, PasswordView, Direction dir) {
  std::unique_ptr<StreamTransform> stream;
  if (dir == Direction::kEncrypt) {
    stream = std::make_unique<age::Encryptor>(settings_.recipients, age::Armor::kArmored);
  } else {
    stream = std::make_unique<age::Decryptor>(settings_.identities);
  }
  Bytes result;
  const ByteSink sink = [&result](std::span<const std::uint8_t> bytes) {
    result.insert(result.end(), bytes.begin(), bytes.end());
  };
  stream->Update(buffer, sink);
  stream->Finish(sink);
  SecureWipe(buffer.data(), buffer.size());
  buffer = std::move(result);
}

}  // namespace encdec::app
