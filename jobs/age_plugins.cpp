#include "jobs/age_plugins.h"

#include <cstdlib>
#include <string>

#include "error/error.h"
#include "io/child_process.h"

namespace encdec {
namespace {

class PluginProgram final : public age::PluginChannel {
 public:
  PluginProgram(const std::string& program, const std::string& state_machine,
                std::chrono::milliseconds limit)
      : process_(program, {"--age-plugin=" + state_machine}, limit) {}

  void Write(std::string_view bytes) override { process_.Write(bytes); }
  std::string Read() override { return process_.Read(); }
  std::string Ending() override { return process_.Ending(); }

 private:
  ChildProcess process_;
};

}  // namespace

std::chrono::milliseconds PluginSilenceLimit() {
  constexpr long kDefaultSeconds = 120;
  long seconds = kDefaultSeconds;
  if (const char* text = std::getenv("ENCDEC_PLUGIN_TIMEOUT")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value > 0 && value <= 24 * 3600) seconds = value;
  }
  return std::chrono::seconds(seconds);
}

age::PluginLauncher ProgramPluginLauncher(std::chrono::milliseconds silence_limit) {
  return [silence_limit](const std::string& name,
                         const std::string& state_machine) -> std::unique_ptr<age::PluginChannel> {
    // Checked again here, where the name becomes a program's.
    if (!age::IsValidPluginName(name)) {
      throw OwnError("\"" + name + "\" is not a valid age plugin name.");
    }
    const std::string program = "age-plugin-" + name;
    if (FindOnPath(program).empty()) {
      throw OwnError("The age plugin " + program +
                     " was not found in PATH: install it (it comes with the tools of the "
                     "hardware key or service the key is kept in) and try again.");
    }
    return std::make_unique<PluginProgram>(program, state_machine, silence_limit);
  };
}

}  // namespace encdec
