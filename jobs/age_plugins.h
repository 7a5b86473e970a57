#pragma once

#include <chrono>
#include <string>

#include "formats/age/plugin/plugin.h"

namespace encdec {

// How long a plugin may take: silent at one stretch while it is expected to
// answer, and waited for in all during one exchange. The silence is
// ENCDEC_PLUGIN_TIMEOUT seconds (a whole number from 1 to 86400; 120 when
// unset): long enough for a hardware key that waits for a touch, short
// enough that a hung plugin ends the run. The total is three silences, so
// that a plugin that trickles out a byte now and then ends too. Throws Error
// for a value that is not such a number.
struct PluginTimeLimits {
  std::chrono::milliseconds silence;
  std::chrono::milliseconds total;
};
PluginTimeLimits PluginLimits();

// Keeps the environment variable name (which holds a password, as
// --password-env names it) from every plugin started from now on.
void HideFromPlugins(const std::string& name);

// Starts age plugins as programs on PATH (see age::PluginLauncher), under
// PluginLimits read at each start.
age::PluginLauncher ProgramPluginLauncher();

}  // namespace encdec
