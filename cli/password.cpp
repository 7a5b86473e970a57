#include "cli/password.h"

#include <algorithm>
#include <optional>

#include "cipher/error.h"
#include "io/files.h"
#include "text/codepage.h"

namespace encdec::cli {
namespace {

std::string FirstLine(const std::string& file) {
  const Bytes content = SourceFile(file).ReadAll();
  std::string line(content.begin(), std::find(content.begin(), content.end(), '\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string AskPassword(Direction direction, Console& console) {
  if (!console.in_is_terminal || !console.read_secret) {
    throw UsageError(
        "no password: give -p TEXT or --password-file FILE (standard input is not a terminal "
        "to ask on)");
  }
  std::optional<std::string> password = console.read_secret("Password: ");
  if (!password) throw UsageError("no password given");
  // A mistyped password that cannot be seen would make the encrypted data unreadable.
  if (direction == Direction::kEncrypt) {
    const std::optional<std::string> again = console.read_secret("Password again: ");
    if (again != password) throw Failure("the passwords do not match");
  }
  return *password;
}

}  // namespace

std::u16string ObtainPassword(const Request& request, Console& console) {
  const std::string typed = request.password        ? *request.password
                            : request.password_file ? FirstLine(*request.password_file)
                                                    : AskPassword(request.direction, console);
  std::u16string password;
  try {
    password = Utf8ToUtf16(typed);
  } catch (const Error&) {
    throw Failure("the password is not valid UTF-8");
  }
  ToAnsi(password, "password");  // refuses, before any work, what the ciphers would refuse
  return password;
}

}  // namespace encdec::cli
