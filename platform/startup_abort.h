#pragma once

// The class library ends a program from anywhere with "terminate"; an event
// loop that has not started yet ignores a request to quit. A start-up step
// that must end the program sets this flag instead; the program checks it
// before it enters its event loop (and the main window after each start-up
// step) and ends.
namespace platform {

void requestStartupAbort();
bool startupAborted();
void clearStartupAbort(); // for tests

} // namespace platform
