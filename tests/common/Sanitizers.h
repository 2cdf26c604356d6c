// SPDX-License-Identifier: MIT
#pragma once

// Whether the tests run under AddressSanitizer (GCC says so with a macro, Clang with a feature): its shadow
// memory, quarantine and slower steps say nothing of the program's own memory or answer time, so bounds on
// those are checked in the ordinary builds only.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMOOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMOOR_TEST_ASAN 1
#endif
#endif

namespace testing_build {

#ifdef QUILLMOOR_TEST_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

} // namespace testing_build
