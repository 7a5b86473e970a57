/*
 * Installs, for the life of a TerminalPlugins, a plugin host whose callbacks send age plugin
 * messages to standard error and ask its questions through the console's secret reader, then
 * clears the host on destruction. All four callbacks take one mutex, so lines and prompts from
 * plugins of different jobs never interleave. When there is no terminal, each question gives the
 * plugin nullopt.
 */
#include "cli/plugin_prompts.h"

#include <memory>
#include <mutex>
#include <ostream>

#include "jobs/age_plugins.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

// One question at a time, whichever job's plugin asks.
std::mutex prompt_mutex;

std::string Who(const std::string& plugin) {
  return "age-plugin-" + plugin;
}

// The lock is held across the whole read, so a second plugin's prompt waits until the first answer
// is typed; nullopt means there was no terminal to ask on.
std::optional<SecretBytes> Ask(Console& console, const std::string& prompt) {
  std::lock_guard lock(prompt_mutex);
  TypedSecret typed = console.read_secret(prompt.c_str());
  if (!typed.terminal) return std::nullopt;
  return std::move(typed.line);
}

}  // namespace

TerminalPlugins::TerminalPlugins(Console& console) {
  age::PluginUi ui;
  ui.message = [&console](const std::string& plugin, const std::string& message) {
    std::lock_guard lock(prompt_mutex);
    console.err << "encdec: " << Who(plugin) << ": " << ShownMessage(message) << '\n' << std::flush;
    return true;
  };
  ui.confirm = [&console](const std::string& plugin, const std::string& message,
                          const std::string& yes, const std::string& no) -> std::optional<bool> {
    const std::string choices =
        no.empty() ? "type \"" + yes + "\"" : "\"" + yes + "\" or \"" + no + "\"";
    // Up to three tries. With yes "OK" and no empty, only OK is accepted: any other answer asks
    // again, and a third miss gives nullopt, the same as having no terminal.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::optional<SecretBytes> answer =
          Ask(console, Who(plugin) + ": " + ShownMessage(message) + " [" + choices + "]: ");
      if (!answer) return std::nullopt;
      const std::string text(answer->begin(), answer->end());
      if (text == yes) return true;
      if (!no.empty() && text == no) return false;
    }
    return std::nullopt;
  };
  ui.request_secret = [&console](const std::string& plugin, const std::string& message) {
    return Ask(console, Who(plugin) + ": " + ShownMessage(message) + ": ");
  };
  ui.request_public = [&console](const std::string& plugin,
                                 const std::string& message) -> std::optional<std::string> {
    const std::optional<SecretBytes> value =
        Ask(console, Who(plugin) + ": " + ShownMessage(message) + ": ");
    if (!value) return std::nullopt;
    return std::string(value->begin(), value->end());
  };
  age::SetPluginHost({ProgramPluginLauncher(), std::move(ui)});
}

// Removes the callbacks, which hold the console by reference, so none runs after this object is
// gone.
TerminalPlugins::~TerminalPlugins() {
  age::SetPluginHost({});
}

}  // namespace encdec::cli
