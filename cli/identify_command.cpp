#include "cli/identify_command.h"

#include <memory>
#include <ostream>

#include "cipher/error.h"
#include "cli/password.h"
#include "io/file_sample.h"
#include "jobs/formats.h"
#include "text/shown_name.h"

namespace encdec::cli {

int RunIdentifyCommand(const IdentifyRequest& request, Console& console) {
  if (request.files.empty()) throw UsageError("identify needs at least one FILE");
  if (console.out_closed) throw Failure("standard output is closed: there is nowhere to print");
  // Any character: a password the code page cannot carry tells age files only.
  const SecretText password = PasswordFromUtf8Checked(
      ObtainPasswordUtf8(request.password, Direction::kDecrypt, console), false);
  const std::unique_ptr<Identifier> identifier = MakeFormatIdentifier(password.View());
  int status = kExitSuccess;
  for (const std::string& file : request.files) {
    std::string answer;
    try {
      const Identification found = IdentifyFile(*identifier, file);
      answer = Describe(found);
      if (!found.Certain()) status = kExitFailure;
    } catch (const std::exception& e) {
      answer = "cannot tell: " + ShownMessage(e.what());
      status = kExitFailure;
    }
    console.out << ShownName(file) << ": " << answer << '\n';
  }
  return status;
}

}  // namespace encdec::cli
