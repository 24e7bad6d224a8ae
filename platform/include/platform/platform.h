// platform: the DOS services of the suite mapped onto a POSIX host.
//
// Files and paths, directory search, console and keyboard, clocks, serial
// ports and starting a companion program. Nothing outside this library,
// the serial code and the stand-in instruments includes a POSIX header.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
