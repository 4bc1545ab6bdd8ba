/*
 * Turns the exception being handled into text, and reports a failed soft assertion on stderr,
 * aborting only on request.
 */
#include "platform/soft_assert.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace platform {

QString currentExceptionText()
{
    try {
        // Rethrown so the catches can test its type; with none in flight, the fallback text
        // results.
        if (auto e = std::current_exception())
            std::rethrow_exception(e);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
}

void softAssertFailed(const char *expr, const char *file, int line)
{
    std::fprintf(stderr, "soft assert failed: %s at %s:%d\n", expr, file, line);
    std::fflush(stderr);
    if (qEnvironmentVariableIsSet("TARVO_ABORT_ON_SOFT_ASSERT"))
        std::abort();
}

} // namespace platform
