#pragma once

#include <chrono>

#include "formats/age/plugin/plugin.h"

namespace encdec {

// How long a plugin may stay silent while it is expected to answer, unless
// ENCDEC_PLUGIN_TIMEOUT (seconds) says otherwise: long enough for a hardware
// key that waits for a touch, short enough that a hung plugin ends the run.
std::chrono::milliseconds PluginSilenceLimit();

// Starts age plugins as programs on PATH (see age::PluginLauncher).
age::PluginLauncher ProgramPluginLauncher(std::chrono::milliseconds silence_limit);

}  // namespace encdec
