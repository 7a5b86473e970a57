/*
 * Starts age plugins as child programs and sets how long they may run. PluginLimits reads the
 * silence limit from the environment each time it is called. HideFromPlugins adds names to a
 * shared list guarded by a mutex. The launcher checks the plugin name, reads the limits, finds the
 * program on PATH, copies the list, and passes everything to a ChildProcess wrapped as a plugin
 * channel.
 */
#include "jobs/age_plugins.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "error/error.h"
#include "io/child_process.h"

namespace encdec {
namespace {

// Guards the list of hidden names, which HideFromPlugins adds to and each launch copies.
std::mutex hidden_mutex;
std::vector<std::string>& HiddenVariables() {
  static std::vector<std::string> names;
  return names;
}

class PluginProgram final : public age::PluginChannel {
 public:
  PluginProgram(const std::string& program, const std::string& state_machine,
                PluginTimeLimits limits, const std::vector<std::string>& hidden)
      : process_(program, {"--age-plugin=" + state_machine}, {limits.silence, limits.total},
                 hidden) {}

  void Write(std::string_view bytes) override { process_.Write(bytes); }
  std::string Read() override { return process_.Read(); }
  std::string Ending() override { return process_.Ending(); }

 private:
  ChildProcess process_;
};

}  // namespace

PluginTimeLimits PluginLimits() {
  constexpr long kDefaultSeconds = 120;
  constexpr long kMostSeconds = 24 * 3600;
  constexpr int kSilencesInAll = 3;
  long seconds = kDefaultSeconds;
  if (const char* text = std::getenv("ENCDEC_PLUGIN_TIMEOUT")) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol accepts leading spaces and signs, so the first character must be a digit: " 5", "+5"
    // and "-5" are refused. So are "90s", where end stops short, and values too large for long,
    // which set errno.
    const bool digits = *text >= '0' && *text <= '9';
    if (!digits || *end != '\0' || errno != 0 || value < 1 || value > kMostSeconds) {
      // Only the first 40 characters of the value are echoed.
      throw OwnError("ENCDEC_PLUGIN_TIMEOUT is \"" + std::string(text).substr(0, 40) +
                     "\", which is not a number of seconds from 1 to " +
                     std::to_string(kMostSeconds) +
                     ": set it to how long a plugin may stay silent, or unset it for " +
                     std::to_string(kDefaultSeconds) + " seconds.");
    }
    seconds = value;
  }
  const std::chrono::seconds silence(seconds);
  // For example, 90 gives a silence of 90 s and a total of 270 s.
  return {silence, kSilencesInAll * silence};
}

void HideFromPlugins(const std::string& name) {
  std::lock_guard lock(hidden_mutex);
  std::vector<std::string>& names = HiddenVariables();
  // A name is listed once, however often it is hidden.
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

age::PluginLauncher ProgramPluginLauncher() {
  return [](const std::string& name,
            const std::string& state_machine) -> std::unique_ptr<age::PluginChannel> {
    // Checked again here, where the name becomes a program's.
    if (!age::IsValidPluginName(name)) {
      throw OwnError("\"" + name + "\" is not a valid age plugin name.");
    }
    // The limits are read before the program starts, so a bad ENCDEC_PLUGIN_TIMEOUT stops the
    // launch.
    const PluginTimeLimits limits = PluginLimits();
    const std::string program = "age-plugin-" + name;
    if (FindOnPath(program).empty()) {
      throw OwnError("The age plugin " + program +
                     " was not found in PATH: install it (it comes with the tools of the "
                     "hardware key or service the key is kept in) and try again.");
    }
    std::vector<std::string> hidden;
    {
      std::lock_guard lock(hidden_mutex);
      // The list is copied under the lock, so the child starts without the lock held.
      hidden = HiddenVariables();
    }
    return std::make_unique<PluginProgram>(program, state_machine, limits, hidden);
  };
}

}  // namespace encdec
