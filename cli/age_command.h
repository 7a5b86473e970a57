#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace encdec::cli {

// age's own tools, which encdec is when started as `encdec age …` (or the
// others), or under their names through a link.
enum class AgeTool { kAge, kKeygen, kInspect };

// The tool a program name (argv[0], any folder) or a command word names:
// "age", "age-keygen", "age-inspect"; false for any other.
bool AgeToolNamed(const std::string& name, AgeTool& tool);

// Runs the tool on its arguments (without the program's or command's name),
// as age 1.3 does: the same flags, messages ("age: error: …", with "age:
// hint: …" lines), and exit status: 0 success, 1 a failure or a refused
// combination of flags, 2 a flag the parser does not take.
int RunAgeTool(AgeTool tool, const std::vector<std::string>& args, Console& console);

}  // namespace encdec::cli
