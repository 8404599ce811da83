// The clock call of a 32-bit program built with 64-bit times (armhf), passed
// on to the 32-bit call that the preloaded clock library replaces. Built as a
// library to preload after the clock library, for tests only.
//   LD_PRELOAD="libfaketime.so.1 libzw_time64_clock.so"
// This file itself is built with the C library's 32-bit times, so that the
// clock_gettime it calls is the one the clock library defines.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <time.h>

#include <cstdint>

namespace {

// The C library's struct __timespec64 on a 32-bit target.
struct Timespec64 {
  int64_t tv_sec;
  int32_t tv_nsec;
  int32_t padding;
};

}  // namespace

extern "C" int __clock_gettime64(clockid_t clock, Timespec64* ts) {
  struct timespec t;
  int rc = ::clock_gettime(clock, &t);
  if (rc == 0) {
    ts->tv_sec = t.tv_sec;
    ts->tv_nsec = static_cast<int32_t>(t.tv_nsec);
    ts->padding = 0;
  }
  return rc;
}
