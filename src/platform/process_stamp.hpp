#pragma once
// A process id alone is reused by Windows once its process has ended: the program and the
// screen source also compare the process's start time, reduced to 32 bits (milliseconds of
// its creation time in 100 ns units), which two processes of one id practically never share.
#include <cstdint>

namespace krv {

inline uint32_t ProcessStartStamp(uint64_t creationTime100ns) {
  return static_cast<uint32_t>(creationTime100ns / 10000);
}

}  // namespace krv
