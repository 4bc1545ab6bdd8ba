/*
 * Keeps a per-thread locale identifier; SetDispLocale swaps it and returns the old value so a
 * caller can restore it.
 */
#include "documents/TrDispCall.h"

namespace documents {

namespace {
thread_local std::uint32_t t_dispLocale = 0;
}

std::uint32_t SetDispLocale(std::uint32_t localeId)
{
    const std::uint32_t previous = t_dispLocale;
    t_dispLocale = localeId;
    return previous;
}

} // namespace documents
