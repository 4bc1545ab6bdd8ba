#pragma once

// Whether this build runs under AddressSanitizer (-DTARVO_SANITIZE=address):
// gcc says so by __SANITIZE_ADDRESS__, clang by __has_feature. The macro is
// for what only such a build may include; the constant for everything else.

#if defined(__SANITIZE_ADDRESS__)
#define TARVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVO_ADDRESS_SANITIZER 1
#endif
#endif

namespace platform {

#ifdef TARVO_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace platform
