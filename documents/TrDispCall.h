#pragma once

// The automation locale of a thread: the locale identifier automation calls
// made on the thread would pass. Each thread has its own, 0 when it starts.
// There is no automation server here; the value is kept so that callers can
// set and restore it as they do elsewhere.

#include <cstdint>

namespace documents {

// Sets the calling thread's automation locale; returns the previous one.
std::uint32_t SetDispLocale(std::uint32_t localeId);

} // namespace documents
