// platform: the DOS services of the suite mapped onto the host, POSIX
// (src/posix/) or Windows (src/win32/); the parts that are the same on both
// live in src/.
//
// Files and paths, directory search, console and keyboard, clocks, serial
// ports and starting a companion program. Nothing outside this library,
// the serial code and the stand-in instruments includes a POSIX header.
//
// On Windows the same calls are native: COMn is \\.\COMn (or $VRN_COMn:
// "COM7", "\\.\COM12") and MakeTermiosDevice() gives the Win32 comm
// device; paths keep their drive letters (CurrentDirectory() "C:\LOGS");
// device names (NUL, COM1, ...) are never opened as files; the console API
// draws the screen; ExecCompanion() runs the companion as a child and ends
// with its exit code (Windows has no exec); termios_speed.h is POSIX only.
// Names and texts are UTF-8 on both hosts: on Windows the command line is
// read as UTF-16 (program.h), every name goes to the system as UTF-16, and
// text reaches a console through WriteConsoleW (textout.h).
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/serial.h"
#include "platform/textout.h"
