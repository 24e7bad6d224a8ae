// common: the support library linked into PULL-VRN and VRFY-VRN.
//
// Option strings, the console status line, the keyboard queue, pauses and
// path checks (options.h); the two log checks, serial numbers and base-36
// codes (logcheck.h) on the check block and data sum (security.h); decoding
// the recorder's configuration and status blocks, its number encodings, log
// times, IGC date codes and logging intervals (recorder.h); the header's
// pilot name and aircraft identifier from the configuration (headertexts.h). The log file's
// layout is logformat's (logformat/logformat.h).
#pragma once

#include "common/headertexts.h"
#include "common/logcheck.h"
#include "common/options.h"
#include "common/recorder.h"
#include "common/security.h"
