#pragma once

#include <QString>

namespace platform {

// Inside a catch block: the text of the exception being handled (its what()),
// or "unknown exception" for one that carries none.
QString currentExceptionText();

// Reports a broken internal assumption: logs file and line; aborts when
// TARVO_ABORT_ON_SOFT_ASSERT is set in the environment (the tests set it).
void softAssertFailed(const char *expr, const char *file, int line);

} // namespace platform

#define TARVO_SOFT_ASSERT(cond)                                      \
    do {                                                             \
        if (!(cond))                                                 \
            ::platform::softAssertFailed(#cond, __FILE__, __LINE__); \
    } while (0)
