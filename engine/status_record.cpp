// Status record: change detection, building, the hand-over to the notify
// thread, the paper and model tables, "EnumSources" and the flattened form.
#include "status_record.h"

#include "page_engine.h"

#include <cstring>

// Turns an engine instance's printer and job state into one status record, passes that record to a
// second thread, and can write it out as a block without pointers. NotifyCheck compares the
// current state with what it saved last time, rebuilds the record when something changed, then
// sets NotifyBusy and the event. The other thread takes the record and gives it back by clearing
// NotifyBusy; until then the record and its strings must stay unchanged. The paper and model
// tables supply the codes, names and hooks used while building. Flattening is a separate step that
// only reads a finished record.
const PaperTableRow g_PaperTable[] = {
    {1, 13, u"Letter"},     {7, 10, u"Executive"}, {9, 2, u"A4"},          {11, 3, u"A5"},
    {13, 7, u"B5"},         {20, 22, u"Env #10"},  {27, 24, u"Env DL"},    {28, 21, u"Env C5"},
    {37, 23, u"Monarch"},   {43, 14, u"Post Card"}, {570, 64, u"Index Card"}, {91, 26, u"Youkei 4"},
    {31, 28, u"Youkei 2"},  {0, 19, u"User Defined"},
};

// The loop ends at the row with Windows code 0 before comparing it, so engine code 19 also gives
// 0. For example, 2 gives 9 (A4).
DWORD PaperWindowsCode(BYTE engineCode)
{
    for (const PaperTableRow* row = g_PaperTable; row->WindowsCode != 0; ++row)
        if (row->EngineCode == engineCode)
            return row->WindowsCode;
    return 0;
}

// The row pointer lives outside the loop because a miss leaves it on the closing row, whose name
// is the fallback. That row must therefore keep a usable name.
LPCWSTR PaperName(BYTE engineCode)
{
    const PaperTableRow* row = g_PaperTable;
    for (; row->WindowsCode != 0; ++row)
        if (row->EngineCode == engineCode)
            return row->Name;
    return row->Name;
}

// Windows code 9 gives 2, or 0x82 with the flag; an unknown code, or 0, gives 19, or 0x93 with the
// flag.
BYTE PaperEngineCode(DWORD windowsCode, BOOL withFlag)
{
    BYTE code = ENGINE_PAPER_USER_DEFINED;
    for (const PaperTableRow* row = g_PaperTable; row->WindowsCode != 0; ++row) {
        if (row->WindowsCode == windowsCode) {
            code = row->EngineCode;
            break;
        }
    }
    return withFlag ? static_cast<BYTE>(code | ENGINE_PAPER_FLAG) : code;
}

// Multiplies before dividing so that integer division loses less. Length 3300 gives 3267 + 800 =
// 4067; length 2000 gives 1980 + 4000 = 5980.
LONG StatusPageTime(LONG paperLength)
{
    return paperLength * 990 / 1000 + (paperLength < 3035 ? 4000 : 800);
}

// Negative for short paper: 2220 - 4000 = -1780, against 1420 for long. The addend cancels against
// the one in StatusPageTime, so the two times always add up to the scaled length plus 2220. Keep
// the 3035 limit and both addends the same in the two functions.
LONG StatusExtraTime(LONG paperLength)
{
    return 2220 - (paperLength < 3035 ? 4000 : 800);
}

// ---- The model's hooks ----
namespace {

void ModelStatus(PageEngine*, StatusRecord* record)
{
    record->ModelValue1 = 1;
    record->ModelValue2 = 1;
}

// Reads back setup bytes 10 and 11, the same bytes that the source and option hooks below write,
// so the offsets must agree.
void ModelPageStatus(PageEngine*, StatusRecord* record, const PageObject* page)
{
    record->PageSource = page->PageSetup[10];
    record->PageOption = page->PageSetup[11];
    record->BaseTime = STATUS_BASE_TIME;
    record->PageTime = StatusPageTime(page->PaperLength);
    record->ExtraTime = StatusExtraTime(page->PaperLength);
}

// The 1 written here is the source number that ModelEnumSources looks for.
void ModelPageSource(BYTE* pageSetup) { pageSetup[10] = 1; }
void ModelPageOption(BYTE* pageSetup) { pageSetup[11] = 0; }

// Reports the first entry whose source number is 1. When there is none, `data` keeps what the
// caller put there.
void ModelEnumSources(PageEngine* engine, EnumSourcesData* data)
{
    for (DWORD i = 0; i < STATUS_SOURCE_COUNT; ++i) {
        const BYTE* entry = EngineSourceEntry(engine, i);
        if (SourceEntryNumber(entry) != 1)
            continue;
        data->SourceFlags = SourceEntryFlags(entry);
        data->PaperCode = PaperWindowsCode(SourceEntryPaperCode(entry));
        data->PaperWidth = static_cast<DWORD>(SourceEntryWidth(entry));
        data->PaperLength = static_cast<DWORD>(SourceEntryLength(entry));
        return;
    }
}

}  // namespace

// FindModelRow stops at the first null DriverName1, so the closing row must stay last.
const ModelRow g_ModelTable[] = {
    {"MDL:QUILLON JVQ-4170;", "MDL:QUILLON JVQ-4170;", u"Orvel QUILLON JVQ-4170", u"Orvel QUILLON JVQ-4170",
     ModelStatus, ModelPageStatus, ModelPageSource, ModelPageOption, ModelEnumSources},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ModelRow* FindModelRow(LPCWSTR driverName)
{
    if (!driverName)
        return nullptr;
    // Testing DriverName1 first keeps the null names of the closing row out of the comparison.
    for (const ModelRow* row = g_ModelTable; row->DriverName1; ++row)
        if (lstrcmpiW(row->DriverName1, driverName) == 0 || lstrcmpiW(row->DriverName2, driverName) == 0)
            return row;
    return nullptr;
}

// ---- Strings of the status area ----
namespace {

// The limit is tested before the character is read, so a text without a terminator is read no
// further than `limit` characters.
size_t WideLength(LPCWSTR s, size_t limit)
{
    size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

// The copy is always terminated and belongs to the caller, to be freed from the process heap. Null
// comes back for a null source and also when the allocation fails.
LPWSTR CopyWide(LPCWSTR s, size_t limit = 0x7FFFFFFF)
{
    if (!s)
        return nullptr;
    size_t n = WideLength(s, limit);
    auto* copy = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(WCHAR)));
    if (copy) {
        std::memcpy(copy, s, n * sizeof(WCHAR));
        copy[n] = 0;
    }
    return copy;
}

// Takes ownership of `value` and frees the old string, so every string put into a field must come
// from the process heap, and `value` must not be the pointer already held.
void Replace(LPWSTR* field, LPWSTR value)
{
    if (*field)
        HeapFree(GetProcessHeap(), 0, *field);
    *field = value;
}

}  // namespace

// Each field is left null, so a second call finds nothing to free. The notify thread must no
// longer be reading the record.
void FreeStatusArea(PageEngine* engine)
{
    StatusRecord* r = &engine->Record;
    Replace(&r->DeviceId, nullptr);
    Replace(&r->CustomPaperName, nullptr);
    Replace(&r->ComputerName, nullptr);
    Replace(&r->UserName, nullptr);
    Replace(&r->DocumentName, nullptr);
    Replace(&r->NotifyName, nullptr);
    for (LPWSTR& name : engine->SourcePaperNames)
        Replace(&name, nullptr);
}

// ---- Building ----
namespace {

// TRUE also guarantees that AdapterJob is not null, which callers rely on when they read the names
// through it.
BOOL AdapterPrintsOtherJob(const PageEngine* e)
{
    return e->PortType == 3 && (e->AdapterState & ADAPTER_OTHER_JOB) && e->AdapterJob;
}

}  // namespace

// Plain values are copied on every call, while strings are replaced only when their change bit is
// set, which saves allocations. A bit is cleared once its part has been taken over.
void BuildStatusRecord(PageEngine* engine)
{
    StatusRecord* r = &engine->Record;
    r->Size = sizeof(StatusRecord);
    r->PrinterStatus = engine->PrinterStatus;
    // Copied before the change bits are cleared below, so the receiver can still see in the record
    // what changed.
    r->JobStatus = engine->JobStatus;
    // Set only in the record. The instance's own JobStatus stays as it is, so NotifyCheck does not
    // mistake the other computer's job for its own.
    if (AdapterPrintsOtherJob(engine) && (engine->AdapterState & ADAPTER_INFO_VALID))
        r->JobStatus |= JSTAT_PRINTING;
    r->Reserved0C = 0;
    r->Reserved10 = 0;

    if (engine->JobStatus & JSTAT_DEVICEIDCHANGED) {
        // At most 255 characters are taken; a length of 0 removes the old ID from the record.
        Replace(&r->DeviceId, engine->DeviceIdLength ? CopyWide(engine->DeviceId, 255) : nullptr);
        engine->JobStatus &= ~JSTAT_DEVICEIDCHANGED;
    }
    if (engine->Model && engine->Model->StatusHook)
        engine->Model->StatusHook(engine, r);

    if (engine->JobStatus & JSTAT_SOURCESCHANGED) {
        for (DWORD i = 0; i < STATUS_SOURCE_COUNT; ++i) {
            const BYTE* entry = EngineSourceEntry(engine, i);
            // Code and name are reset first, so a source that is no longer loaded ends up with 0
            // and null.
            engine->SourcePaperCodes[i] = 0;
            Replace(&engine->SourcePaperNames[i], nullptr);
            if (SourceEntryFlags(entry) & 0x40) {
                engine->SourcePaperCodes[i] = PaperWindowsCode(SourceEntryPaperCode(entry));
                // Even a fixed table name is copied, because Replace later frees whatever the
                // entry holds.
                engine->SourcePaperNames[i] = CopyWide(PaperName(SourceEntryPaperCode(entry)));
            }
        }
        r->SourceCount = STATUS_SOURCE_COUNT;
        // The record points at the arrays inside the instance and does not own them; only the name
        // strings are separate allocations.
        r->SourcePaperCodes = engine->SourcePaperCodes;
        r->SourcePaperNames = engine->SourcePaperNames;
    }

    if (engine->PortType == 3 && (engine->AdapterState & ADAPTER_INFO_VALID) && engine->AdapterJob) {
        r->JobId = 0;
        r->TotalPages = engine->AdapterJob->TotalPages;
        r->PagesDone = 0;
        r->PagesPrinted = engine->AdapterJob->PagesPrinted;
        r->PrintingPhase = 0;
    } else {
        r->JobId = engine->JobId;
        r->TotalPages = engine->TotalPages;
        r->PagesDone = engine->PagesDone;
        r->PagesPrinted = engine->PagesPrinted;
        r->PrintingPhase = engine->PrintingPhase;
    }

    // The bit stays set until a tracked page with its information is there to read.
    if ((engine->JobStatus & JSTAT_PAGECHANGED) && engine->Tracked && engine->Tracked->PageInfo) {
        const BYTE* info = engine->Tracked->PageInfo;
        LONG paperSize;
        // Copied bytewise, since a byte buffer gives no promise of alignment.
        std::memcpy(&paperSize, info + 4, sizeof(paperSize));
        // One character more than the 32 stored, because a name that fills the field has no
        // terminator.
        WCHAR name[33];
        std::memcpy(name, info + 8, 32 * sizeof(WCHAR));
        name[32] = 0;
        r->PaperSize = static_cast<DWORD>(paperSize);
        Replace(&r->CustomPaperName, CopyWide(name));
        if (engine->Model && engine->Model->PageStatusHook)
            engine->Model->PageStatusHook(engine, r, engine->Tracked);
        engine->JobStatus &= ~JSTAT_PAGECHANGED;
    }

    if (AdapterPrintsOtherJob(engine)) {
        // In this branch JSTAT_JOBINFOCHANGED is left alone, so the names of the own job are taken
        // up once the other job is over.
        if (engine->AdapterState & ADAPTER_NAMES_CHANGED) {
            Replace(&r->ComputerName, CopyWide(engine->AdapterJob->ComputerName));
            Replace(&r->UserName, CopyWide(engine->AdapterJob->UserName));
            Replace(&r->DocumentName, CopyWide(engine->AdapterJob->DocumentName));
            Replace(&r->NotifyName, nullptr);
            engine->AdapterState &= ~ADAPTER_NAMES_CHANGED;
        }
    } else if (engine->JobStatus & JSTAT_JOBINFOCHANGED) {
        // Without job information the four names are removed, so those of an earlier job do not
        // linger.
        const JOB_INFO_2W* job = engine->JobInfo;
        Replace(&r->ComputerName, job ? CopyWide(job->pMachineName) : nullptr);
        Replace(&r->UserName, job ? CopyWide(job->pUserName) : nullptr);
        Replace(&r->DocumentName, job ? CopyWide(job->pDocument) : nullptr);
        Replace(&r->NotifyName, job ? CopyWide(job->pNotifyName) : nullptr);
        engine->JobStatus &= ~JSTAT_JOBINFOCHANGED;
    }
    engine->JobStatus &= ~JSTAT_CHANGED;
}

// ---- Change detection and the hand-over ----

void NotifyCheck(PageEngine* engine)
{
    // Runs before the comparison below, so a JSTAT_COMPLETED set here already counts as a change
    // in this call. With 5 pages given, an accepted job completes when PagesPrinted reaches 5.
    if ((engine->JobStatus & JSTAT_PRINTING) && engine->TotalPagesGiven != 0) {
        if (engine->TotalPages != engine->TotalPagesGiven) {
            engine->TotalPages = engine->TotalPagesGiven;
            engine->JobStatus |= JSTAT_CHANGED;
        }
        if ((engine->JobStatus & JSTAT_ACCEPTED) && engine->PagesPrinted == engine->TotalPages)
            engine->JobStatus |= JSTAT_COMPLETED;
    }

    // XOR leaves the bits that differ from the last call; only these job bits make a new record
    // due by themselves.
    constexpr DWORD watched = JSTAT_COMPLETED | JSTAT_STOPPED | JSTAT_PRINTING | JSTAT_STOPPING;
    if (engine->PrinterStatus != engine->LastPrinterStatus ||
        ((engine->JobStatus ^ engine->LastJobStatus) & watched) ||
        ((engine->AdapterState ^ engine->LastAdapterState) & (ADAPTER_NAMES_CHANGED | ADAPTER_INFO_VALID)))
        engine->JobStatus |= JSTAT_CHANGED;

    if (engine->PortType == 3 && (engine->JobStatus & JSTAT_SENDJOBINFO) && (engine->JobStatus & JSTAT_PRINTING) &&
        engine->SendJobInfo) {
        // The result is not looked at and the request bit is cleared either way, so one request
        // means one attempt.
        engine->SendJobInfo(engine);
        engine->JobStatus &= ~JSTAT_SENDJOBINFO;
    }

    if (engine->JobStatus & JSTAT_MASK_REBUILD) {
        if (!(engine->JobStatus & JSTAT_PRINTING)) {
            // Applies to an idle printer only. When all these errors are gone, both end bits are
            // cleared. When only some went, just JSTAT_STOPPED is: from 0x00600000 to 0x00200000
            // the cover is closed but the cartridge is still missing.
            DWORD before = engine->LastPrinterStatus & PSTAT_MASK_IDLE_ERRORS;
            DWORD now = engine->PrinterStatus & PSTAT_MASK_IDLE_ERRORS;
            if (before && !now)
                engine->JobStatus &= ~(JSTAT_COMPLETED | JSTAT_STOPPED);
            if (before != now && (engine->LastPrinterStatus & ~engine->PrinterStatus))
                engine->JobStatus &= ~JSTAT_STOPPED;
        }
        // The notify thread owns the record from NotifyBusy = 1 until it
        // gives it back; only then may it be rebuilt.
        if (InterlockedCompareExchange(&engine->NotifyBusy, 0, 0) == 0) {
            // If the thread still holds the record, this is skipped and the change bits stay set,
            // so a later call builds it.
            BuildStatusRecord(engine);
            // The flag goes up before the event; otherwise the thread could wake, find 0 and miss
            // the record.
            InterlockedExchange(&engine->NotifyBusy, 1);
            if (engine->NotifyEvent)
                SetEvent(engine->NotifyEvent);
        }
    }

    // Saved on every call, even when no record was built; a change noticed meanwhile survives in
    // JSTAT_CHANGED.
    engine->LastPrinterStatus = engine->PrinterStatus;
    engine->LastJobStatus = engine->JobStatus;
    engine->LastAdapterState = engine->AdapterState;
}

BOOL NotifyTakeRecord(PageEngine* engine, const StatusRecord** record)
{
    // Exchanging 1 for 1 is just an atomic read; the flag is not altered. The caller gets the live
    // record, not a copy.
    if (InterlockedCompareExchange(&engine->NotifyBusy, 1, 1) != 1)
        return FALSE;
    *record = &engine->Record;
    return TRUE;
}

// After this call the pointer from NotifyTakeRecord must not be used, since the next build may
// free its strings.
void NotifyRecordDone(PageEngine* engine)
{
    InterlockedExchange(&engine->NotifyBusy, 0);
}

// ---- "EnumSources" ----

BOOL EnumSourcesAnswer(PageEngine* engine, BYTE* out, DWORD outSize, DWORD* returned)
{
    // Bounded: a printer that never answers (no port, switched off) must
    // not hold the caller for ever.
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    while (!(engine->JobStatus & JSTAT_STATUSREADY) && !(engine->PrinterStatus & PSTAT_MASK_FATAL) &&
           GetTickCount() - start < engine->EndWait)
        WaitMemoryEvent(engine, 100);
    // Reported even when `out` is null or too small, so a caller can ask for the size first.
    if (returned)
        *returned = sizeof(EnumSourcesData);
    if (out && outSize >= sizeof(EnumSourcesData)) {
        // Starts zeroed, so after a timeout or a fatal state the answer holds only Size and
        // Version.
        EnumSourcesData data = {};
        data.Size = sizeof(EnumSourcesData);
        data.Version = 4;
        if ((engine->JobStatus & JSTAT_STATUSREADY) && !(engine->PrinterStatus & PSTAT_MASK_FATAL) &&
            engine->Model && engine->Model->EnumSourcesHook)
            engine->Model->EnumSourcesHook(engine, &data);
        std::memcpy(out, &data, sizeof(data));
    }
    return TRUE;
}

// ---- The flattened form ----
namespace {

// Counts the terminator: null takes 0 bytes, an empty string 2 and "A4" 6.
DWORD StringBytes(LPCWSTR s)
{
    return s ? static_cast<DWORD>((WideLength(s, 0x7FFFFFF) + 1) * sizeof(WCHAR)) : 0;
}

}  // namespace

// Must count exactly what FlattenStatusRecord writes, so a new string or array has to be added in
// both. With no strings and 8 sources without paper, the size is 124 + 32 + 32 = 188.
DWORD FlatStatusRecordSize(const StatusRecord* record)
{
    DWORD size = STATUS_RECORD_WIRE_SIZE + StringBytes(record->DeviceId);
    DWORD count = record->SourceCount;
    if (count && record->SourcePaperCodes)
        size += count * 4;
    if (count && record->SourcePaperNames) {
        // Each source takes an offset slot, even one whose name is null.
        size += count * 4;
        for (DWORD i = 0; i < count; ++i)
            size += StringBytes(record->SourcePaperNames[i]);
    }
    size += StringBytes(record->CustomPaperName) + StringBytes(record->ComputerName) +
            StringBytes(record->UserName) + StringBytes(record->DocumentName) + StringBytes(record->NotifyName);
    return size;
}

BOOL FlattenStatusRecord(const StatusRecord* record, BYTE* out, DWORD outSize, DWORD* needed)
{
    if (!record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = FlatStatusRecordSize(record);
    // Set before the room is checked, so a caller that failed knows how much to allocate.
    if (needed)
        *needed = size;
    if (!out || outSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(out, 0, size);
    StatusRecordWire w = {};
    // Not record->Size, which measures the pointer form and depends on the pointer width.
    w.Size = STATUS_RECORD_WIRE_SIZE;
    w.PrinterStatus = record->PrinterStatus;
    w.JobStatus = record->JobStatus;
    w.ModelValue1 = record->ModelValue1;
    w.ModelValue2 = record->ModelValue2;
    w.PageSource = record->PageSource;
    w.PageOption = record->PageOption;
    w.SourceCount = record->SourceCount;
    w.JobId = record->JobId;
    w.TotalPages = record->TotalPages;
    w.PagesDone = record->PagesDone;
    w.PagesPrinted = record->PagesPrinted;
    w.PrintingPhase = record->PrintingPhase;
    w.BaseTime = record->BaseTime;
    w.PageTime = record->PageTime;
    w.ExtraTime = record->ExtraTime;
    w.PaperSize = record->PaperSize;

    DWORD at = STATUS_RECORD_WIRE_SIZE;
    // Appends a string and returns its offset. 0 can stand for absent because the fixed part
    // occupies the start. With "A4" as device ID, it lies at 124 and the next item at 130, so the
    // arrays may be unaligned and are copied bytewise.
    auto put = [&](LPCWSTR s) -> DWORD {
        if (!s)
            return 0;
        DWORD n = StringBytes(s);
        std::memcpy(out + at, s, n);
        DWORD offset = at;
        at += n;
        return offset;
    };
    w.DeviceId = put(record->DeviceId);
    DWORD count = record->SourceCount;
    DWORD namesAt = 0;
    if (count && record->SourcePaperCodes) {
        w.SourcePaperCodes = at;
        std::memcpy(out + at, record->SourcePaperCodes, count * 4);
        at += count * 4;
    }
    if (count && record->SourcePaperNames) {
        // Only reserves the offset slots; the source names come after the five strings, so their
        // offsets are not known yet.
        w.SourcePaperNames = namesAt = at;
        at += count * 4;
    }
    w.CustomPaperName = put(record->CustomPaperName);
    w.ComputerName = put(record->ComputerName);
    w.UserName = put(record->UserName);
    w.DocumentName = put(record->DocumentName);
    w.NotifyName = put(record->NotifyName);
    // A table offset is at least 124, so nonzero means that slots were reserved.
    if (namesAt) {
        for (DWORD i = 0; i < count; ++i) {
            DWORD offset = put(record->SourcePaperNames[i]);
            std::memcpy(out + namesAt + i * 4, &offset, 4);
        }
    }
    // Written last, when all offsets are known.
    std::memcpy(out, &w, sizeof(w));
    return TRUE;
}
