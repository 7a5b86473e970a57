#pragma once

// What a front end's process uses of the system beside the engine, so that
// it reaches everything through jobs/: its standard descriptors as streams,
// small reads of password and key sources, the stop signals, the umask, and
// the error types it catches.

#include "error/error.h"
#include "io/descriptors.h"
#include "io/destination.h"
#include "io/fd.h"
#include "io/fd_streambuf.h"
#include "io/interrupt.h"
