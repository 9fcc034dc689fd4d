#pragma once

namespace qvtest {

// True in the AddressSanitizer and ThreadSanitizer builds, where a load costs
// tens of times what it costs in the release build: tests that repeat a load
// over many cut places or worker counts take a sample of them there, and the
// release build goes through them all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace qvtest
