// The virtual printer behind an in-process port monitor table.
#include "printer_port.h"

#include <cstring>

namespace vnx2::printer {

namespace {

// The engine threads of several instances may share one port: its
// counters change atomically.
void count(uint32_t& n) { __atomic_fetch_add(&n, 1u, __ATOMIC_RELAXED); }

// Takes one from `n` unless it is 0; false when it was.
bool take_one(uint32_t& n)
{
    // A failed exchange reloads v, so the loop retries with the current count. Two threads racing
    // for a count of 1 cannot both get it, and the count never wraps below 0.
    uint32_t v = __atomic_load_n(&n, __ATOMIC_RELAXED);
    while (v && !__atomic_compare_exchange_n(&n, &v, v - 1, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    return v != 0;
}

void set(uint32_t& n, uint32_t value) { __atomic_store_n(&n, value, __ATOMIC_RELAXED); }

}  // namespace

// The choice of null entries is made once, here: changing no_read, no_end_doc or no_control
// through behaviour() afterwards leaves the table as it is. The other switches are read during the
// calls. The port handle is this object's address, so the object must stay in place while the
// table is in use.
InProcessPort::InProcessPort(PrinterCore& printer, PortBehaviour behaviour)
    : printer_(printer), behaviour_(behaviour)
{
    table_.pfnStartDocPort = StartDocPort;
    table_.pfnWritePort = WritePort;
    table_.pfnReadPort = behaviour_.no_read ? nullptr : ReadPort;
    table_.pfnEndDocPort = behaviour_.no_end_doc ? nullptr : EndDocPort;
    table_.pfnGetPrinterDataFromPort = behaviour_.no_control ? nullptr : Control;
}

BOOL WINAPI InProcessPort::StartDocPort(HANDLE hPort, LPWSTR, DWORD, DWORD, LPBYTE)
{
    InProcessPort* self = from(hPort);
    count(self->start_docs_);
    // Planned failures come before the printer is asked, so they start no session in the core.
    // With start_doc_failures at 2, two calls fail and the third goes through.
    if (take_one(self->behaviour_.start_doc_failures)) {
        SetLastError(self->behaviour_.start_doc_error);
        return FALSE;
    }
    if (!self->printer_.start_session()) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    set(self->empty_left_, self->behaviour_.empty_reads);
    return TRUE;
}

BOOL WINAPI InProcessPort::WritePort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD written)
{
    InProcessPort* self = from(hPort);
    *written = 0;
    DWORD take = size;
    bool partial = self->behaviour_.port_type == 5 || self->behaviour_.port_type == 6;
    // Success with 0 bytes written: the caller has to notice the count, not the result.
    if (partial && self->behaviour_.write_takes_nothing) return TRUE;
    if (partial && self->behaviour_.write_piece && take > self->behaviour_.write_piece)
        take = self->behaviour_.write_piece;
    size_t n = self->printer_.write(buffer, take);
    // The core takes nothing when the cable is out. An empty write also gives 0 but still
    // succeeds, hence the test of take.
    if (n == 0 && take) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    *written = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WINAPI InProcessPort::ReadPort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD read)
{
    InProcessPort* self = from(hPort);
    count(self->read_calls_);
    *read = 0;
    if (self->printer_.has_fault(Fault::Cable)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    bool timed = self->behaviour_.port_type >= 4 && self->behaviour_.port_type <= 6;
    // An empty read is a success with 0 bytes, so it differs from the cable failure above.
    if (timed && take_one(self->empty_left_)) return TRUE;
    DWORD want = size;
    if (self->behaviour_.read_piece && want > self->behaviour_.read_piece) want = self->behaviour_.read_piece;
    *read = static_cast<DWORD>(self->printer_.read(buffer, want));
    // Within a session the empty reads come back only once the pending reply bytes are used up.
    // With read_piece 16 and 40 bytes pending, the reads give 16, 16 and 8, and just the last one
    // restores the count.
    if (*read && self->printer_.pending_reply_bytes() == 0) set(self->empty_left_, self->behaviour_.empty_reads);
    return TRUE;
}

BOOL WINAPI InProcessPort::EndDocPort(HANDLE hPort)
{
    InProcessPort* self = from(hPort);
    count(self->end_docs_);
    self->printer_.end_session();
    return TRUE;
}

BOOL WINAPI InProcessPort::Control(HANDLE hPort, DWORD id, LPWSTR, LPWSTR in, DWORD inSize, LPWSTR out,
                                   DWORD outSize, LPDWORD returned)
{
    InProcessPort* self = from(hPort);
    PrinterCore& p = self->printer_;
    auto* inBytes = reinterpret_cast<const uint8_t*>(in);
    auto* outBytes = reinterpret_cast<uint8_t*>(out);
    DWORD got = 0;
    BOOL ok = TRUE;
    switch (id) {
    case PORTCTL_PORT_TYPE:
        if (!outBytes || outSize < 4) ok = FALSE;
        else {
            memcpy(outBytes, &self->behaviour_.port_type, 4);
            got = 4;
        }
        break;
    case PORTCTL_RESET:
        p.reset_port();
        break;
    case PORTCTL_DEVICE_ID: {
        auto id_bytes = p.device_id_bytes();
        // Nothing answers: the cable is out or the printer is off.
        if (p.has_fault(Fault::Cable) || p.has_fault(Fault::PowerOff)) ok = FALSE;
        else {
            // An identifier longer than the buffer is cut to outSize and still counts as success.
            got = static_cast<DWORD>(id_bytes.size() < outSize ? id_bytes.size() : outSize);
            if (got) memcpy(outBytes, id_bytes.data(), got);
        }
        break;
    }
    case PORTCTL_BAND_DATA:
        ok = inBytes && p.band_control(inBytes, inSize);
        break;
    case PORTCTL_CHANNEL:
        ok = inBytes && p.channel_control(inBytes, inSize);
        break;
    case PORTCTL_GET_MODE:
        if (!outBytes || outSize < sizeof(PortModeBlock)) ok = FALSE;
        else {
            p.read_mode(outBytes);
            got = sizeof(PortModeBlock);
        }
        break;
    case PORTCTL_SET_MODE:
        // The core gets only a pointer for the mode block, so its size has to be checked here.
        ok = inBytes && inSize >= sizeof(PortModeBlock) && p.write_mode(inBytes);
        break;
    case PORTCTL_OPEN_CHANNEL:
    case PORTCTL_CLOSE_CHANNEL:
        ok = p.adapter_channel(id == PORTCTL_OPEN_CHANNEL);
        break;
    default:
        ok = FALSE;
        break;
    }
    // On failure got is still 0, so the caller sees no bytes to use.
    if (returned) *returned = got;
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return ok;
}

}  // namespace vnx2::printer
