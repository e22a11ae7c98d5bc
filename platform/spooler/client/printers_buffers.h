// The winspool level-N buffer: the fixed records first, the strings and
// devmodes they point to packed after them, and the two-call size protocol.
#pragma once

#include "common/case_fold.h"
#include "spooler/client/spooler_connection.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vnx2::spooler::client {

inline uint32_t handle_number(HANDLE printer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(printer)); }

inline std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Places the variable parts after the fixed records; without a buffer it
// only counts.
class Tail {
public:
    Tail(LPBYTE base, size_t at) : base_(base), at_(at) {}

    LPWSTR put(const std::u16string& s) { return put_raw(s.data(), s.size() + 1, s.size()); }
    LPWSTR put_or_null(const std::u16string& s) { return s.empty() ? nullptr : put(s); }
    // Names each ended by a zero, the list ended by another.
    LPWSTR put_multi(const std::vector<std::u16string>& names)
    {
        std::u16string all;
        for (const auto& n : names)
            all += n, all += u'\0';
        if (names.empty())
            all += u'\0';
        return put_raw(all.data(), all.size() + 1, all.size());
    }
    void* put_bytes(const std::vector<uint8_t>& b)
    {
        if (b.empty())
            return nullptr;
        at_ = (at_ + 7) / 8 * 8;
        void* out = base_ ? base_ + at_ : nullptr;
        if (out)
            std::memcpy(out, b.data(), b.size());
        at_ += b.size();
        return out;
    }
    size_t end() const { return at_; }

private:
    LPWSTR put_raw(const char16_t* s, size_t units, size_t copy)
    {
        at_ = (at_ + 1) / 2 * 2;
        LPWSTR out = base_ ? reinterpret_cast<LPWSTR>(base_ + at_) : nullptr;
        if (out) {
            std::memcpy(out, s, copy * 2);
            out[copy] = 0;
        }
        at_ += units * 2;
        return out;
    }
    LPBYTE base_;
    size_t at_;
};

// Writes `records` as Fixed structures with fill(fixed, record, tail); false
// with the thread's last error set when the buffer is short or wrong.
template <class Fixed, class Record, class Fill>
BOOL pack(const std::vector<Record>& records, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned, Fill fill)
{
    if (!needed || (!buffer && size)) {
        SetLastError(needed ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Tail counter(nullptr, records.size() * sizeof(Fixed));
    for (const auto& r : records) {
        Fixed scratch{};
        fill(scratch, r, counter);
    }
    size_t total = counter.end();
    if (returned)
        *returned = 0;
    *needed = static_cast<DWORD>(total);
    if (total > size || (!buffer && total)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Tail tail(buffer, records.size() * sizeof(Fixed));
    auto* fixed = reinterpret_cast<Fixed*>(buffer);
    for (size_t i = 0; i < records.size(); ++i) {
        Fixed out{};
        fill(out, records[i], tail);
        std::memcpy(&fixed[i], &out, sizeof out);
    }
    if (returned)
        *returned = static_cast<DWORD>(records.size());
    return TRUE;
}

// The same for one record (Get* calls).
template <class Fixed, class Record, class Fill>
BOOL pack_one(const Record& record, LPBYTE buffer, DWORD size, LPDWORD needed, Fill fill)
{
    return pack<Fixed>(std::vector<Record>{record}, buffer, size, needed, nullptr, fill);
}

// A server name other than this computer's is another spooler's: not reached
// from here.
inline bool local_server(LPCWSTR name)
{
    if (!name || !*name)
        return true;
    char16_t computer[64] = {};
    DWORD n = 64;
    if (!GetComputerNameW(computer, &n))
        return false;
    return vnx2::names_equal(name, u"\\\\" + std::u16string(computer, n));
}

inline BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace vnx2::spooler::client
