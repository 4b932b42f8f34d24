// SPDX-License-Identifier: GPL-3.0-or-later
// What a QM37 process puts in place first, before it opens any file or
// writes a line, and how a service's process ends.
#pragma once

namespace qm37
{

// Standard input, output and error that the process was started without
// (closed descriptors 0, 1 or 2) are opened on the null device. Otherwise
// the next file opened would take that number, and whatever is written to
// standard error would land in it: the history file, say. Does nothing on
// Windows.
void openClosedStandardStreams();

// A write to a pipe or socket whose reader has gone fails with an error
// (EPIPE) instead of ending the process with SIGPIPE. Does nothing on
// Windows, which has no such signal.
void ignoreBrokenPipes();

// On Windows, where qm37.exe is a program for the window and so is started
// without a console: with attach, standard output and error that were not
// handed over (redirected to a file or pipe) go to the console of the
// process that started it, a command prompt say, where there is one (the
// window itself writes nothing there); and always, the C runtime
// reports a failed assertion or an abort on standard error rather than in a
// message box that would wait for a click. Does nothing elsewhere.
void useParentConsole(bool attach);

// Ends the process with status now, without the library's clean-up at
// exit: for a process whose own objects are gone and whose output is
// written, when that clean-up could wait on a thread that is not its own
// (Qt waits at exit for a name lookup in progress on its lookup thread, up
// to the resolver's time limit). Standard streams are flushed first; a
// build with LeakSanitizer checks for leaks first, as an ordinary exit does.
[[noreturn]] void endProcessNow(int status);

} // namespace qm37
