#include "platform/soft_assert.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace platform {

void softAssertFailed(const char *expr, const char *file, int line)
{
    std::fprintf(stderr, "soft assert failed: %s at %s:%d\n", expr, file, line);
    std::fflush(stderr);
    if (qEnvironmentVariableIsSet("TARVO_ABORT_ON_SOFT_ASSERT"))
        std::abort();
}

} // namespace platform
