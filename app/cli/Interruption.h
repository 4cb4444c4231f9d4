// Ctrl+C and its kin: SIGINT, SIGTERM and SIGHUP end tilewright-cli the way a confirmed
// close ends the window's export: the unfinished files are removed, the old ones kept,
// and the program exits with 128 + the signal's number (130, 143, 129).
#pragma once

namespace tw::cli {

// Blocks the three signals in the calling thread and in every thread started after it,
// and takes them on a thread of its own. Call first thing in main, before any thread
// starts. When a signal comes and no export is writing, the program ends at once; when
// one is, receivedInterruption() tells the export to stop, and if it has not ended within a second
// the unfinished files are removed and the program ends anyway.
void catchInterruptions();

// The signal that asked the program to stop, or 0.
int receivedInterruption();

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal" for any other.
const char* signalName(int signal);

} // namespace tw::cli
