// The machine clock and the time functions on it.
#include "kernel/clock.h"

#include "machine/client/connection.h"

#include <windows.h>

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace vnx2::kernel {
namespace {

// The 134774 days from 1601 to 1970 in 100 ns units: 134774 * 864000000000. Adding it turns a Unix
// time in those units into a FILETIME count.
constexpr int64_t kUnixEpochAsFiletime = 116444736000000000LL;

int64_t host_ns(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The mapping between host and machine time: the same boot instant on the host's monotonic clock
// and as a FILETIME, plus the speed. The defaults describe a clock running at host speed.
struct ClockBase {
    double scale = 1.0;
    int64_t boot_mono_ns = 0;
    int64_t boot_filetime = 0;
};

// Returns the current machine's mapping, or a fixed fallback when there is none. The fallback is
// captured once, at the first call, so such a process counts its time since boot from that call.
ClockBase base()
{
    // Read at each call: a restarted machine has a new boot instant.
    static const ClockBase outside = [] {
        ClockBase c;
        c.boot_mono_ns = host_ns(CLOCK_MONOTONIC);
        c.boot_filetime = kUnixEpochAsFiletime + host_ns(CLOCK_REALTIME) / 100;
        return c;
    }();
    {
        ClockBase c;
        if (const auto* m = machine::current_machine()) {
            c.scale = m->time_scale;
            c.boot_mono_ns = m->boot_monotonic_ns;
            c.boot_filetime = m->boot_filetime;
            return c;
        }
    }
    return outside;
}

// The host's wall clock at boot: the machine's clock started from it.
int64_t host_realtime_at_boot_ns(const ClockBase& b) { return (b.boot_filetime - kUnixEpochAsFiletime) * 100; }

// Machine nanoseconds since boot.
int64_t machine_ns()
{
    // The base is read before the monotonic clock. In the fallback case the first call sets the
    // boot instant, and the opposite order could give a negative elapsed time.
    const auto b = base();
    // Only time elapsed since boot is scaled: at scale 60, two host seconds after boot give 120
    // machine seconds.
    return static_cast<int64_t>(static_cast<double>(host_ns(CLOCK_MONOTONIC) - b.boot_mono_ns) * b.scale);
}

}  // namespace

double time_scale() { return base().scale; }

uint64_t machine_milliseconds() { return static_cast<uint64_t>(machine_ns() / 1000000); }

// Built on the monotonic clock, so setting the host's wall clock after boot doesn't make machine
// time jump. Dividing by 100 turns nanoseconds into FILETIME units.
int64_t machine_filetime_now() { return base().boot_filetime + machine_ns() / 100; }

int64_t host_to_machine_filetime(const timespec& host)
{
    // Real time is mapped through the boot instant: files written during this
    // boot carry the machine time of their writing.
    const auto b = base();
    int64_t host_at_boot_ns = host_realtime_at_boot_ns(b);
    int64_t since_boot_ns = static_cast<int64_t>(host.tv_sec) * 1000000000 + host.tv_nsec - host_at_boot_ns;
    return b.boot_filetime + static_cast<int64_t>(static_cast<double>(since_boot_ns) * b.scale) / 100;
}

timespec machine_to_host_time(int64_t filetime)
{
    const auto b = base();
    int64_t host_at_boot_ns = host_realtime_at_boot_ns(b);
    // The inverse of host_to_machine_filetime: the distance from boot is divided by the scale. At
    // scale 2, a filetime 20000000 units (2 s) after boot lies 1000000000 ns (1 s) after it on the
    // host.
    int64_t host_ns_value = host_at_boot_ns + static_cast<int64_t>(static_cast<double>(filetime - b.boot_filetime) * 100 / b.scale);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(host_ns_value / 1000000000);
    ts.tv_nsec = static_cast<long>(host_ns_value % 1000000000);
    // Division truncates towards zero, so an instant before 1970 can leave a negative remainder,
    // which timespec doesn't allow. For -500000000 ns, the result becomes second -1 plus 500000000
    // ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

int64_t machine_ms_to_host_ns(uint64_t machine_ms)
{
    // One millisecond is 1e6 ns, so 1000 machine milliseconds at scale 4 take 250000000 host ns.
    return static_cast<int64_t>(static_cast<double>(machine_ms) * 1e6 / base().scale);
}

void sleep_machine_ms(uint64_t machine_ms)
{
    int64_t ns = machine_ms_to_host_ns(machine_ms);
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // When a signal interrupts it, nanosleep stores the remaining time back into ts, so the retry
    // sleeps only for the rest. Any other error ends the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace vnx2::kernel

namespace {

constexpr int64_t kTicksPerDay = 864000000000LL;

// Checks each field's range and the day against the month's length, leap years included: 29
// February passes for 2000 but not for 1900. The day of the week is ignored.
bool valid_system_time(const SYSTEMTIME& st)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wHour > 23 ||
        st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999 || st.wDay < 1)
        return false;
    bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
    int limit = days[st.wMonth - 1] + (st.wMonth == 2 && leap ? 1 : 0);
    return st.wDay <= limit;
}

// Days from 1601-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end. For 1601-01-01, y becomes 1600, era 4 and doy 306, and the result is
    // day 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days_since_1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
    return days_since_1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

void civil_from_days(int64_t days_since_1601, SYSTEMTIME& st)
{
    // Undoes days_from_civil by moving to the same March-based count in 400-year eras of 146097
    // days. Day 0 gives era 4, doe 306 and mp 10, which is 1 January, and the year is raised from
    // 1600 to 1601.
    int64_t z = days_since_1601 - 134774 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    st.wYear = static_cast<WORD>(y + (m <= 2));
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days_since_1601 + 1) % 7);  // 1601-01-01 was a Monday
}

// Expects a count of zero or more: a negative one would leave a negative remainder and break the
// time fields.
void filetime_to_fields(int64_t ft, SYSTEMTIME& st)
{
    int64_t days = ft / kTicksPerDay;
    int64_t rest = ft % kTicksPerDay;
    civil_from_days(days, st);
    st.wHour = static_cast<WORD>(rest / 36000000000LL);
    st.wMinute = static_cast<WORD>(rest / 600000000 % 60);
    st.wSecond = static_cast<WORD>(rest / 10000000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
int64_t to_int(const FILETIME& ft) { return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime); }

FILETIME to_filetime(int64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
    return ft;
}

// Offset of local time from UTC at a machine instant, in 100 ns, from the
// host's time-zone rules.
int64_t local_offset(int64_t utc_filetime)
{
    time_t t = static_cast<time_t>((utc_filetime - 116444736000000000LL) / 10000000);
    tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC and includes daylight time, so a zone two hours ahead
    // gives 7200 * 10000000 = 72000000000.
    return static_cast<int64_t>(local.tm_gmtoff) * 10000000;
}

}  // namespace

extern "C" {

void WINAPI Sleep(DWORD ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    // An endless wait is a loop of one-day machine sleeps; INFINITE must be caught here or it
    // would be taken as a finite count of milliseconds.
    if (ms == INFINITE) {
        for (;;)
            vnx2::kernel::sleep_machine_ms(86400000);
    }
    vnx2::kernel::sleep_machine_ms(ms);
}

DWORD WINAPI SleepEx(DWORD ms, BOOL)
{
    Sleep(ms);
    return 0;
}

// The cast keeps the low 32 bits, so the count wraps after about 49.7 days of machine time, which
// at scale 60 is under 20 host hours.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(vnx2::kernel::machine_milliseconds()); }
ULONGLONG WINAPI GetTickCount64(void) { return vnx2::kernel::machine_milliseconds(); }

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Must match the unit of QueryPerformanceCounter, which returns a FILETIME count of 10000000
    // per second. Intervals measured this way are therefore in machine time.
    frequency->QuadPart = 10000000;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!counter) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    counter->QuadPart = static_cast<LONGLONG>(vnx2::kernel::machine_filetime_now());
    return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft)
{
    if (ft)
        *ft = to_filetime(vnx2::kernel::machine_filetime_now());
}

void WINAPI GetSystemTime(LPSYSTEMTIME st)
{
    if (st)
        filetime_to_fields(vnx2::kernel::machine_filetime_now(), *st);
}

void WINAPI GetLocalTime(LPSYSTEMTIME st)
{
    if (!st)
        return;
    // One reading serves both as the time and as the instant whose offset is looked up, so the two
    // can't fall on different sides of a zone change.
    int64_t now = vnx2::kernel::machine_filetime_now();
    filetime_to_fields(now + local_offset(now), *st);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft)
{
    if (!st || !ft || !valid_system_time(*st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = days_from_civil(st->wYear, st->wMonth, st->wDay);
    // The LL constants make each product 64-bit. One day and one hour after the epoch gives
    // 864000000000 + 36000000000 = 900000000000.
    int64_t value = days * kTicksPerDay + st->wHour * 36000000000LL + st->wMinute * 600000000LL +
                    st->wSecond * 10000000LL + st->wMilliseconds * 10000LL;
    *ft = to_filetime(value);
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st)
{
    if (!ft || !st || to_int(*ft) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    filetime_to_fields(to_int(*ft), *st);
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local)
{
    if (!ft || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t v = to_int(*ft);
    *local = to_filetime(v + local_offset(v));
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft)
{
    if (!local || !ft) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t v = to_int(*local);
    *ft = to_filetime(v - local_offset(v));
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    if (!a || !b)
        return 0;
    // Compared as unsigned, so a value with its top bit set sorts after the others instead of
    // before them.
    auto x = static_cast<uint64_t>(to_int(*a)), y = static_cast<uint64_t>(to_int(*b));
    return x < y ? -1 : x > y ? 1 : 0;
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tz)
{
    if (!tz) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *tz = {};
    int64_t now = vnx2::kernel::machine_filetime_now();
    // Bias is what must be added to local time to get UTC, hence the minus sign: two hours ahead
    // gives -120 minutes. Daylight time is already in it, and the separate standard and daylight
    // biases stay 0.
    tz->Bias = static_cast<LONG>(-local_offset(now) / 600000000);
    time_t t = static_cast<time_t>((now - 116444736000000000LL) / 10000000);
    tm local{};
    localtime_r(&t, &local);
    auto copy_name = [](WCHAR* out, const char* name) {
        // Stops at 31 characters; the structure was zeroed above, so the last of the 32 elements
        // stays as terminator.
        for (int i = 0; name && name[i] && i < 31; ++i)
            out[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
    };
    copy_name(tz->StandardName, tzname[0]);
    copy_name(tz->DaylightName, tzname[1]);
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tz, const SYSTEMTIME* utc, LPSYSTEMTIME local)
{
    FILETIME ft;
    if (!utc || !local || !SystemTimeToFileTime(utc, &ft))
        return FALSE;
    int64_t v = to_int(ft);
    // A given Bias is in minutes and has the opposite sign to the offset: 300 gives -180000000000,
    // five hours behind UTC. Without tz, the host's rules apply.
    int64_t offset = tz ? -static_cast<int64_t>(tz->Bias) * 600000000 : local_offset(v);
    filetime_to_fields(v + offset, *local);
    return TRUE;
}

BOOL WINAPI FileTimeToDosDateTime(const FILETIME* ft, LPWORD date, LPWORD time)
{
    SYSTEMTIME st;
    // The DOS date keeps the year in 7 bits counted from 1980, so 2107 is the last one that fits.
    // 1980-01-01 packs to 0x0021, and 23:59:58 to 0xBF7D because seconds are stored halved.
    if (!ft || !date || !time || !FileTimeToSystemTime(ft, &st) || st.wYear < 1980 || st.wYear > 2107) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *date = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *time = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

}  // extern "C"
