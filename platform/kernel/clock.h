// The machine clock. It runs `time scale` times faster than the host's, from
// the moment the machine booted; files written on the machine carry machine
// times too, through the same mapping.
#pragma once

#include <cstdint>
#include <ctime>

namespace vnx2::kernel {

// Milliseconds of machine time since boot (GetTickCount).
uint64_t machine_milliseconds();

// The machine's UTC now, as a FILETIME count (100 ns since 1601).
int64_t machine_filetime_now();

// Host wall-clock time (a file's st_mtim) to machine FILETIME, and back.
int64_t host_to_machine_filetime(const timespec& host);
timespec machine_to_host_time(int64_t filetime);

// Sleeps for the host time that `machine_ms` milliseconds of machine time take.
void sleep_machine_ms(uint64_t machine_ms);

// Host nanoseconds that `machine_ms` of machine time take.
int64_t machine_ms_to_host_ns(uint64_t machine_ms);

// The machine time scale (1 when the process has no machine).
double time_scale();

}  // namespace vnx2::kernel
