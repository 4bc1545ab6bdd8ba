/*
 * Keeps the start-up abort request in one process-wide atomic flag that set, read and clear share.
 */
#include "platform/startup_abort.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> g_aborted{false};
}

void requestStartupAbort()
{
    g_aborted = true;
}

bool startupAborted()
{
    return g_aborted;
}

void clearStartupAbort()
{
    g_aborted = false;
}

} // namespace platform
