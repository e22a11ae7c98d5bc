// Port transport: sessions, writes, reads, controls and the failure path.
#include "port_session.h"

#include <cstring>
#include <string>

namespace {

// Transfers run with the instance lock released, so entries and the work
// thread get it meanwhile.
void ReleaseLock(PortEngine* e)
{
    // A null Lock means there is nothing to release; RetakeLock makes the same test, so the pair
    // stays balanced.
    if (e->Lock) LeaveCriticalSection(e->Lock);
}

void RetakeLock(PortEngine* e)
{
    if (e->Lock) EnterCriticalSection(e->Lock);
}

// Leaves JSTAT_PORTOPEN alone: after a failed transfer the port document is still open, and
// ClosePortSession needs that bit to end it.
void ClearSessionBits(PortEngine* e) { e->JobStatus &= ~(JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN); }

// Sends one control through the port monitor. The blocks are raw bytes with sizes in bytes; the
// LPWSTR casts only satisfy the signature. The lock is not touched here, so a caller that must not
// hold it during the call releases it itself, as WriteData does for band data.
BOOL Control(PortEngine* e, DWORD id, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    DWORD got = 0;
    if (!e->PortMonitor.pfnGetPrinterDataFromPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    BOOL ok = e->PortMonitor.pfnGetPrinterDataFromPort(e->PortHandle, id, nullptr,
                                                       static_cast<LPWSTR>(const_cast<void*>(in)), inSize,
                                                       static_cast<LPWSTR>(out), outSize, &got);
    // Handed out on failure too; it is 0 when the monitor reported no count.
    if (returned) *returned = got;
    return ok;
}

// The copy belongs to the caller, who frees it with HeapFree. Null comes back both for a null
// source and for a failed allocation, so KeepDocInfo tests the source first.
LPWSTR HeapCopy(LPCWSTR s)
{
    if (!s) return nullptr;
    size_t n = 0;
    while (s[n]) ++n;
    auto* copy = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(WCHAR)));
    if (copy) memcpy(copy, s, (n + 1) * sizeof(WCHAR));
    return copy;
}

// Returns one of the two pointers and copies nothing, so the result lives only as long as the
// string behind it. An empty string counts as missing.
LPWSTR Filled(LPWSTR given, LPCWSTR fallback) { return (given && given[0]) ? given : const_cast<LPWSTR>(fallback); }

}  // namespace

void InitPortEngine(PortEngine* engine, const EnginePortMonitor* table, HANDLE portHandle, DWORD portType)
{
    if (table) engine->PortMonitor = *table;
    engine->PortHandle = portHandle;
    engine->PortType = portType;
    // Chosen once by port type and raised by every failed transfer below. Without a port it is 0,
    // so RecordFailure still keeps the trace but adds no status bit.
    engine->FailureBit = portType == PORTTYPE_NONE ? 0 : portType == PORTTYPE_ADAPTER ? PSTAT_ADAPTERCOMM : PSTAT_NOCOMM;
    if (portType == PORTTYPE_NONE) engine->PrinterStatus = PSTAT_NOPORT;
    // Differs from a real channel value such as 4, so the first band data makes WriteData send the
    // channel control.
    engine->LastChannelValue = -1;
    engine->ReadTimeout = 10000;
    engine->StatusSense = 1;
    engine->SendJobInfo = SendJobInfoHook;
    // A clock set before this call is kept, so both pointers must be either null or valid on
    // entry.
    if (!engine->TickCount) engine->TickCount = GetTickCount;
    if (!engine->SleepFor) engine->SleepFor = Sleep;
}

// Works before an engine exists, hence the direct call instead of Control. A missing entry, a
// failed call and an answer shorter than a DWORD all give PORTTYPE_NONE.
DWORD QueryPortType(const EnginePortMonitor* table, HANDLE portHandle)
{
    if (!table || !table->pfnGetPrinterDataFromPort) return PORTTYPE_NONE;
    DWORD type = 0, got = 0;
    if (!table->pfnGetPrinterDataFromPort(portHandle, PORTCTL_PORT_TYPE, nullptr, nullptr, 0,
                                          reinterpret_cast<LPWSTR>(&type), sizeof(type), &got))
        return PORTTYPE_NONE;
    return got >= sizeof(type) ? type : PORTTYPE_NONE;
}

BOOL ReadPortMode(PortEngine* engine, PortModeBlock* block)
{
    DWORD got = 0;
    if (!Control(engine, PORTCTL_GET_MODE, nullptr, 0, block, sizeof(*block), &got)) return FALSE;
    // A short answer would leave part of the block unfilled, so it counts as a failure although
    // the call succeeded.
    if (got < sizeof(*block)) {
        SetLastError(EMON_ERROR_SHORT_TRANSFER);
        return FALSE;
    }
    return TRUE;
}

BOOL WritePortMode(PortEngine* engine, const PortModeBlock* block)
{
    return Control(engine, PORTCTL_SET_MODE, block, sizeof(*block), nullptr, 0, nullptr);
}

// Status bits add up over failures, but the trace keeps the first one only: later errors are often
// consequences of it and must not overwrite its code, error and phase.
void RecordFailure(PortEngine* engine, DWORD bits, DWORD code, DWORD systemError)
{
    engine->PrinterStatus |= bits;
    if (!engine->TraceHasFailure) {
        engine->TraceHasFailure = TRUE;
        engine->TraceCode = code;
        engine->TraceError = systemError;
        engine->TracePhase = engine->Phase;
    }
    // Tests the whole status, not just the new bits, so a fatal bit raised earlier also takes
    // JSTAT_DEVICEOK away.
    if (engine->PrinterStatus & PSTAT_MASK_FATAL) engine->JobStatus &= ~JSTAT_DEVICEOK;
}

// Sessions are counted: the first open starts the port document, further ones only raise the
// count, and each needs its own ClosePortSession. Call it with the lock held; it is released while
// the port monitor works, so engine state may differ afterwards.
BOOL OpenPortSession(PortEngine* engine)
{
    if (engine->JobStatus & JSTAT_PORTOPEN) {
        ++engine->PortSessionRefs;
        return TRUE;
    }
    if (!engine->PortMonitor.pfnStartDocPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The names are copied: the lock is not held across the port monitor's
    // call, and a rename or a new document may replace them meanwhile.
    std::u16string printer = Filled(engine->PrinterName, u"FakePrinter");
    std::u16string docName, outputFile, datatype;
    DOC_INFO_2W doc{};
    DWORD level = 2;
    if (engine->DocInfo) {
        doc = *engine->DocInfo;
        level = engine->DocLevel ? engine->DocLevel : 2;
    }
    docName = Filled(doc.pDocName, u"FakeDocument");
    outputFile = Filled(doc.pOutputFile, engine->PortName ? engine->PortName : u"");
    datatype = Filled(doc.pDatatype, u"Fake");
    doc.pDocName = docName.data();
    doc.pOutputFile = outputFile.data();
    doc.pDatatype = datatype.data();

    // The port monitor may block: the lock is not held across it, and the
    // next document's EMON_StartDoc may set JobId meanwhile.
    DWORD jobId = engine->JobId;
    ReleaseLock(engine);
    // Cleared first so that a monitor which fails without setting an error leaves 0, which is
    // turned into ERROR_GEN_FAILURE at the end.
    SetLastError(ERROR_SUCCESS);
    BOOL ok = engine->PortMonitor.pfnStartDocPort(engine->PortHandle, printer.data(), jobId, level,
                                                  reinterpret_cast<LPBYTE>(&doc));
    DWORD error = GetLastError();
    RetakeLock(engine);

    if (ok) {
        // JSTAT_DEVICEOK survives the open only on a timed port without PSTAT_NOCOMM. That bit
        // itself is not lifted below; a successful open removes just the adapter and busy bits.
        if (!IsTimedPort(engine->PortType) || (engine->PrinterStatus & PSTAT_NOCOMM))
            engine->JobStatus &= ~JSTAT_DEVICEOK;
        engine->PrinterStatus &= ~(PSTAT_ADAPTERCOMM | PSTAT_PORTBUSY);
        engine->JobStatus |= JSTAT_PORTOPEN;
        engine->PortFailures = 0;
        engine->PortSessionRefs = 1;
        return TRUE;
    }
    // An unreachable adapter is reported at once and does not count towards PORT_FAILURE_LIMIT.
    if (engine->PortType == PORTTYPE_ADAPTER && error == PORT_ERROR_ADAPTER_UNREACHABLE) {
        engine->PrinterStatus |= PSTAT_ADAPTERCOMM;
        engine->JobStatus &= ~JSTAT_DEVICEOK;
    } else {
        // Failed opens are tolerated until the limit is reached, and a success resets the count.
        // While printing or with a clean request pending, a single failure adds the whole limit
        // and is reported immediately.
        engine->PortFailures += (engine->JobStatus & (JSTAT_PRINTING | JSTAT_CLEANREQUEST)) ? PORT_FAILURE_LIMIT : 1;
        if (engine->PortFailures >= PORT_FAILURE_LIMIT) {
            engine->PortFailures = 0;
            DWORD bit = PSTAT_PORTBUSY;
            // On a timed port the failure means busy only if the callback says another user has
            // the port; without a callback it becomes PSTAT_NOCOMM.
            if (IsTimedPort(engine->PortType))
                bit = (engine->PortInUseElsewhere && engine->PortInUseElsewhere(engine)) ? PSTAT_PORTBUSY : PSTAT_NOCOMM;
            engine->PrinterStatus |= bit;
            engine->JobStatus &= ~JSTAT_DEVICEOK;
        }
    }
    SetLastError(error ? error : ERROR_GEN_FAILURE);
    return FALSE;
}

BOOL ClosePortSession(PortEngine* engine)
{
    if (!engine->PortMonitor.pfnEndDocPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // An inner close only lowers the count; the last one goes on to end the port document.
    if (engine->PortSessionRefs > 1) {
        --engine->PortSessionRefs;
        return TRUE;
    }
    BOOL wasOpen = (engine->JobStatus & JSTAT_PORTOPEN) != 0;
    // Count and bit are cleared before the lock is released, so whoever gets the lock during
    // pfnEndDocPort sees the port as closed. It stays closed even if that call fails.
    engine->PortSessionRefs = 0;
    engine->JobStatus &= ~JSTAT_PORTOPEN;
    if (!wasOpen) return TRUE;
    ReleaseLock(engine);
    BOOL ok = engine->PortMonitor.pfnEndDocPort(engine->PortHandle);
    RetakeLock(engine);
    return ok;
}

namespace {
BOOL WritePieces(PortEngine* engine, const BYTE* bytes, DWORD length);
}

BOOL WriteCommand(PortEngine* engine, const void* packet, DWORD length)
{
    // The command code is the first two bytes, low byte first: A4 E0 gives 0xE0A4. It is noted
    // before the write, so it also names a command that failed.
    if (length >= 2) engine->LastCommand = static_cast<WORD>(static_cast<const BYTE*>(packet)[0] |
                                                             static_cast<const BYTE*>(packet)[1] << 8);
    if (!engine->PortMonitor.pfnWritePort) {
        ClearSessionBits(engine);
        RecordFailure(engine, engine->FailureBit, TRACE_WRITE, ERROR_NOT_SUPPORTED);
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Ports that take writes in pieces take commands in pieces too.
    if (IsPartialWritePort(engine->PortType)) return WritePieces(engine, static_cast<const BYTE*>(packet), length);
    DWORD written = 0;
    ReleaseLock(engine);
    BOOL ok = engine->PortMonitor.pfnWritePort(engine->PortHandle,
                                               static_cast<LPBYTE>(const_cast<void*>(packet)), length, &written);
    DWORD error = GetLastError();
    RetakeLock(engine);
    if (ok && written == length) return TRUE;
    // A short write is an error too, but it keeps the session bits; only a failed call clears
    // them.
    if (ok) error = EMON_ERROR_SHORT_TRANSFER;
    else ClearSessionBits(engine);
    RecordFailure(engine, engine->FailureBit, TRACE_WRITE, error);
    SetLastError(error);
    return FALSE;
}

namespace {

// Repeats writes until all bytes are taken. With 10 bytes and writes of 4, 0 and 6, done goes 4,
// 4, 10 and the empty write costs one short sleep. The caller must have checked pfnWritePort, and
// the buffer must stay valid while the lock is released.
BOOL WritePieces(PortEngine* engine, const BYTE* bytes, DWORD length)
{
    DWORD done = 0, idle = 0;
    while (done < length) {
        DWORD rest = length - done, written = 0;
        ReleaseLock(engine);
        BOOL ok = engine->PortMonitor.pfnWritePort(engine->PortHandle, const_cast<LPBYTE>(bytes + done), rest,
                                                   &written);
        DWORD error = GetLastError();
        RetakeLock(engine);
        if (!ok) {
            ClearSessionBits(engine);
            RecordFailure(engine, engine->FailureBit, TRACE_WRITE, error);
            SetLastError(error);
            return FALSE;
        }
        // A count above what was offered would carry done past length, so it is refused.
        if (written > rest) {
            RecordFailure(engine, engine->FailureBit, TRACE_WRITE, EMON_ERROR_SHORT_TRANSFER);
            SetLastError(EMON_ERROR_SHORT_TRANSFER);
            return FALSE;
        }
        if (written == 0) {
            // A cancel or close must not wait on a port that takes nothing.
            if (engine->JobStatus & JSTAT_STOPPING) {
                // Stopping is no port failure, so neither a status bit nor the trace is set.
                SetLastError(EMON_ERROR_JOB_STOPPING);
                return FALSE;
            }
            // Counts empty writes in a row; any progress sets it back to 0.
            if (++idle >= PORT_ZERO_WRITE_LIMIT) {
                RecordFailure(engine, engine->FailureBit, TRACE_WRITE, EMON_ERROR_SHORT_TRANSFER);
                SetLastError(EMON_ERROR_SHORT_TRANSFER);
                return FALSE;
            }
            // Sleeping without the lock gives an entry the chance to set JSTAT_STOPPING, which the
            // next empty write then finds.
            ReleaseLock(engine);
            engine->SleepFor(1);
            RetakeLock(engine);
            continue;
        }
        idle = 0;
        done += written;
    }
    return TRUE;
}

}  // namespace

// Picks the route for band data by port type: port controls on a parallel channel port, repeated
// writes where the port takes pieces, and otherwise the same single write as a command.
BOOL WriteData(PortEngine* engine, const void* packet, DWORD length, DWORD channelValue)
{
    const BYTE* bytes = static_cast<const BYTE*>(packet);
    if (engine->PortType == PORTTYPE_PARALLEL_CHANNEL) {
        BOOL ok = TRUE;
        DWORD error = ERROR_SUCCESS;
        // The channel control goes out only when the value changes: from -1 to 4 it is sent, and
        // for the next record with 4 it is skipped. The value is stored only after success, so a
        // failed control is tried again next time.
        if (static_cast<LONG>(channelValue) != engine->LastChannelValue) {
            PortChannelBlock block{channelValue, PORT_CHANNEL_MARKER, {0, 0, 0}};
            ok = Control(engine, PORTCTL_CHANNEL, &block, sizeof(block), nullptr, 0, nullptr);
            if (ok) engine->LastChannelValue = static_cast<LONG>(channelValue);
            else error = GetLastError();
        }
        if (ok) {
            ReleaseLock(engine);
            // No byte count is asked for here, so the call's result alone decides.
            ok = Control(engine, PORTCTL_BAND_DATA, bytes, length, nullptr, 0, nullptr);
            error = GetLastError();
            RetakeLock(engine);
        }
        if (ok) return TRUE;
        ClearSessionBits(engine);
        RecordFailure(engine, engine->FailureBit, TRACE_BAND_CONTROL, error);
        SetLastError(error);
        return FALSE;
    }
    if (IsPartialWritePort(engine->PortType)) {
        // WritePieces does not note the command, so it is done here; WriteCommand does it itself.
        if (length >= 2) engine->LastCommand = static_cast<WORD>(bytes[0] | bytes[1] << 8);
        if (!engine->PortMonitor.pfnWritePort) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return WritePieces(engine, bytes, length);
    }
    return WriteCommand(engine, packet, length);
}

// Succeeds only with exactly length bytes. On failure the buffer may hold part of a reply, and
// even a short one clears the session bits, unlike a short write.
BOOL ReadReply(PortEngine* engine, BYTE* buffer, DWORD length)
{
    if (!engine->PortMonitor.pfnReadPort) {
        ClearSessionBits(engine);
        RecordFailure(engine, engine->FailureBit, TRACE_READ, ERROR_NOT_SUPPORTED);
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    DWORD total = 0, error = ERROR_SUCCESS;
    BOOL ok = TRUE;
    ReleaseLock(engine);
    if (IsTimedPort(engine->PortType)) {
        // Packet ports may deliver a reply in pieces: join them until the
        // count or the time-out.
        DWORD start = engine->TickCount();
        while (total < length) {
            DWORD got = 0;
            ok = engine->PortMonitor.pfnReadPort(engine->PortHandle, buffer + total, length - total, &got);
            if (!ok) {
                error = GetLastError();
                break;
            }
            // Keeps total within length even if the monitor reports too much.
            if (got > length - total) got = length - total;
            total += got;
            if (total >= length) break;
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 it is 0x20, or 32 ms. The test comes after each read, so a read that blocks can
            // exceed the time-out.
            if (engine->TickCount() - start > engine->ReadTimeout) break;
            // Only an empty read pauses; after a partial one the rest is fetched at once.
            if (got == 0) engine->SleepFor(1);
        }
    } else {
        // Other ports get a single read, and whatever it leaves missing is a short transfer.
        DWORD got = 0;
        ok = engine->PortMonitor.pfnReadPort(engine->PortHandle, buffer, length, &got);
        if (!ok) error = GetLastError();
        total = got > length ? length : got;
    }
    RetakeLock(engine);
    if (ok && total == length) return TRUE;
    if (ok) error = EMON_ERROR_SHORT_TRANSFER;
    ClearSessionBits(engine);
    RecordFailure(engine, engine->FailureBit, TRACE_READ, error);
    SetLastError(error);
    return FALSE;
}

void ResetPort(PortEngine* engine)
{
    if (engine->PortType == PORTTYPE_ADAPTER) return;
    // Keeps the caller's last error, so a reset made while handling a failure does not hide its
    // cause. The reset's own result is ignored.
    DWORD error = GetLastError();
    Control(engine, PORTCTL_RESET, nullptr, 0, nullptr, 0, nullptr);
    SetLastError(error);
}

// The id buffer needs room for DEVICE_ID_CHARS characters plus the terminator. On success chars
// holds the length without it; on failure the caller gets an empty text and 0.
BOOL ReadDeviceIdControl(PortEngine* engine, WCHAR* id, DWORD* chars)
{
    BYTE raw[DEVICE_ID_CONTROL_BYTES];
    DWORD got = 0;
    *chars = 0;
    id[0] = 0;
    BOOL ok = Control(engine, PORTCTL_DEVICE_ID, nullptr, 0, raw, sizeof(raw), &got);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (got > sizeof(raw)) got = sizeof(raw);
    // An empty answer is a failure only on timed ports; elsewhere it gives an empty ID and TRUE.
    if (ok && IsTimedPort(engine->PortType) && got == 0) {
        ok = FALSE;
        error = EMON_ERROR_SHORT_TRANSFER;
    }
    if (!ok) {
        ClearSessionBits(engine);
        RecordFailure(engine, engine->FailureBit, TRACE_DEVICE_ID, error);
        SetLastError(error);
        return FALSE;
    }
    DWORD n = 0;
    // Timed ports deliver one byte per character, the others wide characters: 10 bytes are 10
    // characters or 5. An odd last byte of a wide answer is dropped.
    if (IsTimedPort(engine->PortType)) {
        n = got < DEVICE_ID_CHARS ? got : DEVICE_ID_CHARS;
        for (DWORD i = 0; i < n; ++i) id[i] = raw[i];
    } else {
        n = got / 2;
        if (n > DEVICE_ID_CHARS) n = DEVICE_ID_CHARS;
        memcpy(id, raw, n * sizeof(WCHAR));
    }
    // A terminator inside the text ends it.
    DWORD len = 0;
    while (len < n && id[len]) ++len;
    id[len] = 0;
    *chars = len;
    return TRUE;
}

BOOL OpenAdapterChannel(PortEngine* engine)
{
    if (!Control(engine, PORTCTL_OPEN_CHANNEL, nullptr, 0, nullptr, 0, nullptr)) return FALSE;
    // Set only after the control succeeded, so the bit never claims a channel that did not open.
    engine->JobStatus |= JSTAT_CHANNELOPEN;
    return TRUE;
}

BOOL CloseAdapterChannel(PortEngine* engine)
{
    BOOL ok = Control(engine, PORTCTL_CLOSE_CHANNEL, nullptr, 0, nullptr, 0, nullptr);
    // Cleared even when the control fails: the channel counts as closed either way.
    engine->JobStatus &= ~JSTAT_CHANNELOPEN;
    return ok;
}

BOOL PortEngineRead(PortEngine* engine, LPVOID buffer, DWORD size, LPDWORD read)
{
    // Set first so that the early returns report 0 bytes.
    if (read) *read = 0;
    EnterInstanceLock(engine);
    if (!(engine->JobStatus & JSTAT_DOCUMENT)) {
        LeaveInstanceLock(engine);
        SetLastError(EMON_ERROR_NO_DOCUMENT);
        return FALSE;
    }
    // The engine thread releases the lock between a command and its reply;
    // a read now would take the reply's bytes.
    while (engine->TransferBusy) {
        LeaveInstanceLock(engine);
        // The lock must be free during the sleep, or the engine thread could not take it back to
        // finish its reply.
        engine->SleepFor(1);
        EnterInstanceLock(engine);
    }
    if (engine->JobStatus & JSTAT_PORTPENDING) {
        // The port is opened here if that was put off until now. On failure JSTAT_PORTPENDING
        // stays set, so the next read tries again.
        if (!OpenPortSession(engine)) {
            DWORD error = GetLastError();
            LeaveInstanceLock(engine);
            SetLastError(error);
            return FALSE;
        }
        engine->JobStatus &= ~JSTAT_PORTPENDING;
    }
    BOOL ok = FALSE;
    DWORD got = 0;
    // Unlike ReadReply, this read keeps the instance lock.
    if (engine->PortMonitor.pfnReadPort) ok = engine->PortMonitor.pfnReadPort(engine->PortHandle,
                                                                             static_cast<LPBYTE>(buffer), size, &got);
    else SetLastError(ERROR_NOT_SUPPORTED);
    // Saved before the lock is left, since that call could change the last error.
    DWORD error = GetLastError();
    if (read) *read = got;
    LeaveInstanceLock(engine);
    SetLastError(ok ? ERROR_SUCCESS : error);
    return ok;
}

// Builds the complete copy before touching the old one, so running out of memory leaves the
// previous document info in place. A null docInfo also keeps it and counts as success.
BOOL KeepDocInfo(PortEngine* engine, DWORD level, const BYTE* docInfo)
{
    if (!docInfo) return TRUE;
    auto* copy = static_cast<DOC_INFO_2W*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DOC_INFO_2W)));
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Levels 1 and 2 begin with the same three strings.
    const auto* given = reinterpret_cast<const DOC_INFO_2W*>(docInfo);
    BOOL ok = TRUE;
    // The zeroed allocation leaves null for any string not copied, and HeapFree accepts null, so
    // the cleanup below can free all three.
    if (given->pDocName && !(copy->pDocName = HeapCopy(given->pDocName))) ok = FALSE;
    if (given->pOutputFile && !(copy->pOutputFile = HeapCopy(given->pOutputFile))) ok = FALSE;
    if (given->pDatatype && !(copy->pDatatype = HeapCopy(given->pDatatype))) ok = FALSE;
    // A level 1 block ends after the strings; reading these two fields from it would run past the
    // caller's data.
    if (level >= 2) {
        copy->dwMode = given->dwMode;
        copy->JobId = given->JobId;
    }
    if (!ok) {
        HeapFree(GetProcessHeap(), 0, copy->pDocName);
        HeapFree(GetProcessHeap(), 0, copy->pOutputFile);
        HeapFree(GetProcessHeap(), 0, copy->pDatatype);
        HeapFree(GetProcessHeap(), 0, copy);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Freeing the old strings is possible even while OpenPortSession waits in the port monitor,
    // because it passes its own copies.
    if (engine->DocInfo) {
        HeapFree(GetProcessHeap(), 0, engine->DocInfo->pDocName);
        HeapFree(GetProcessHeap(), 0, engine->DocInfo->pOutputFile);
        HeapFree(GetProcessHeap(), 0, engine->DocInfo->pDatatype);
        HeapFree(GetProcessHeap(), 0, engine->DocInfo);
    }
    engine->DocInfo = copy;
    engine->DocLevel = level;
    return TRUE;
}

// Frees what the engine owns here, not the engine itself. The pointer is set to null, so a second
// call finds nothing to free.
void FreePortEngine(PortEngine* engine)
{
    if (engine->DocInfo) {
        HeapFree(GetProcessHeap(), 0, engine->DocInfo->pDocName);
        HeapFree(GetProcessHeap(), 0, engine->DocInfo->pOutputFile);
        HeapFree(GetProcessHeap(), 0, engine->DocInfo->pDatatype);
        HeapFree(GetProcessHeap(), 0, engine->DocInfo);
        engine->DocInfo = nullptr;
    }
    // Only a pointer to the engine's own view is dropped, as it would dangle once the engine is
    // gone; one set to another object is left alone.
    if (engine->AdapterJob == &engine->AdapterView) engine->AdapterJob = nullptr;
}
