#pragma once
// Whether the tests run in a build under AddressSanitizer (GCC and clang spell the test differently).
// A few tests of signal handling and stack walking see the sanitizer's own machinery.

namespace testutil
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
} // namespace testutil
