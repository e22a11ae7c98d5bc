// The status record: tables, time values, building, the hand-over to the
// notify thread, "EnumSources" and the flattened form.
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace pages_test;

namespace {

// A null pointer becomes the text "<absent>", so null and an empty string compare as different
// values. Building a std::u16string straight from null would be undefined.
std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(u"<absent>"); }

// Writes one entry at index * SOURCE_ENTRY_SIZE, with the two 16-bit sizes low byte first: width
// 2480 (0x09B0) is stored as B0 09, length 3508 (0x0DB4) as B4 0D. Byte 2 keeps whatever it held.
// The caller must keep index inside the table.
void SetSource(PageEngine* e, DWORD index, BYTE flags, BYTE number, BYTE code, SHORT width, SHORT length)
{
    BYTE* s = e->Sources + index * SOURCE_ENTRY_SIZE;
    s[0] = flags;
    s[1] = number;
    s[3] = code;
    s[4] = static_cast<BYTE>(width);
    s[5] = static_cast<BYTE>(width >> 8);
    s[6] = static_cast<BYTE>(length);
    s[7] = static_cast<BYTE>(length >> 8);
}

}  // namespace

TEST(StatusRecord, PaperTableLookUps)
{
    struct Row {
        BYTE Engine;
        DWORD Windows;
        std::u16string Name;
    };
    // The last two rows hold codes that map to no Windows paper: the code comes back as 0, yet the
    // name is still non-null, "User Defined".
    const Row rows[] = {{64, 570, u"Index Card"}, {2, 9, u"A4"},          {13, 1, u"Letter"},
                        {28, 31, u"Youkei 2"},    {99, 0, u"User Defined"}, {19, 0, u"User Defined"}};
    for (const Row& row : rows) {
        EXPECT_EQ(PaperWindowsCode(row.Engine), row.Windows) << int(row.Engine);
        EXPECT_EQ(Str(PaperName(row.Engine)), row.Name) << int(row.Engine);
    }
    EXPECT_EQ(PaperEngineCode(570, FALSE), 64);
    // With TRUE the top bit is added to the engine code: paper 9 is engine code 2, and 2 | 0x80
    // gives 0x82.
    EXPECT_EQ(PaperEngineCode(9, TRUE), 0x82);
    EXPECT_EQ(PaperEngineCode(12345, FALSE), ENGINE_PAPER_USER_DEFINED);
    EXPECT_EQ(PaperEngineCode(0, FALSE), ENGINE_PAPER_USER_DEFINED);
}

TEST(StatusRecord, ModelRowIsFoundByDriverNameIgnoringCase)
{
    EXPECT_NE(FindModelRow(u"Orvel QUILLON JVQ-4170"), nullptr);
    EXPECT_NE(FindModelRow(u"orvel quillon jvq-4170"), nullptr);
    // One different digit at the end is enough to miss, so a match on the leading part of the name
    // does not count.
    EXPECT_EQ(FindModelRow(u"Orvel QUILLON JVQ-4171"), nullptr);
    EXPECT_EQ(FindModelRow(nullptr), nullptr);
}

TEST(StatusRecord, PageTimeOfAPaperLength)
{
    struct Row {
        LONG Length, PageTime, ExtraTime;
    };
    // The rows fit 0.99 * length, cut to a whole number, plus 4000 up to 3034 and plus 800 from
    // 3035: 3034 gives 3003 + 4000 = 7003, 3035 gives 3004 + 800 = 3804. The extra time switches
    // at the same length, so these two rows pin the border. Length 0 falls on the short side and
    // leaves just the 4000.
    const Row rows[] = {{3507, 4271, 1420}, {3000, 6970, -1780}, {3034, 7003, -1780}, {3035, 3804, 1420}, {0, 4000, -1780}};
    for (const Row& row : rows) {
        EXPECT_EQ(StatusPageTime(row.Length), row.PageTime) << row.Length;
        EXPECT_EQ(StatusExtraTime(row.Length), row.ExtraTime) << row.Length;
    }
}

TEST(StatusRecord, BuildTakesSourcesJobNamesDeviceIdAndTheTrackedPage)
{
    TestEngine t;
    PageEngine* e = t.Engine;
    // Three cases for the record's paper arrays. Entry 0 has flag 0x40 and a listed code, so 64
    // becomes 570 "Index Card". Entry 1 lacks the flag, so it gives 0 and a null name although its
    // code 2 is listed as A4. Entry 2 has the flag but the unlisted code 99, which gives 0 with
    // the name "User Defined".
    SetSource(e, 0, 0x40, 1, 64, 600, 900);
    SetSource(e, 1, 0x00, 2, 2, 0, 0);
    SetSource(e, 2, 0x40, 3, 99, 0, 0);
    std::u16string id = u"MFG:Orvel;MDL:QUILLON JVQ-4170;";
    // The + 1 copies the terminator too, and the factor 2 turns UTF-16 units into bytes.
    // DeviceIdLength counts units without the terminator.
    std::memcpy(e->DeviceId, id.c_str(), (id.size() + 1) * 2);
    e->DeviceIdLength = static_cast<DWORD>(id.size());
    JOB_INFO_2W job = {};
    WCHAR machine[] = u"\\\\HOST", user[] = u"ivan", doc[] = u"Report", notify[] = u"ivan";
    job.pMachineName = machine;
    job.pUserName = user;
    job.pDocument = doc;
    job.pNotifyName = notify;
    e->JobInfo = &job;
    e->JobId = 12;
    e->TotalPages = 3;
    e->PagesPrinted = 1;
    Sheet sheet = WriteSheet(SheetLayout());
    PageBuffer buffer(sheet.Bytes);
    PageObject* page = CreatePageObject(buffer.Base, 1);
    ASSERT_TRUE(ParsePage(e, page, buffer.Size));
    buffer.Release();
    e->PageList = e->Tracked = page;
    e->JobStatus = JSTAT_SOURCESCHANGED | JSTAT_DEVICEIDCHANGED | JSTAT_JOBINFOCHANGED | JSTAT_PAGECHANGED |
                   JSTAT_CHANGED | JSTAT_PRINTING;
    e->PrinterStatus = PSTAT_NOPAPER;
    BuildStatusRecord(e);
    const StatusRecord& r = e->Record;
    EXPECT_EQ(r.PrinterStatus, PSTAT_NOPAPER);
    EXPECT_EQ(Str(r.DeviceId), id);
    EXPECT_EQ(r.ModelValue1, 1u);
    EXPECT_EQ(r.SourceCount, 8u);
    EXPECT_EQ(r.SourcePaperCodes[0], 570u);
    EXPECT_EQ(Str(r.SourcePaperNames[0]), u"Index Card");
    EXPECT_EQ(r.SourcePaperCodes[1], 0u);
    EXPECT_EQ(r.SourcePaperNames[1], nullptr);
    EXPECT_EQ(r.SourcePaperCodes[2], 0u);
    EXPECT_EQ(Str(r.SourcePaperNames[2]), u"User Defined");
    EXPECT_EQ(r.JobId, 12u);
    EXPECT_EQ(r.TotalPages, 3u);
    EXPECT_EQ(r.PagesPrinted, 1u);
    EXPECT_EQ(r.PaperSize, 9u);
    EXPECT_EQ(Str(r.CustomPaperName), u"A4");
    EXPECT_EQ(r.PageSource, 1u);
    EXPECT_EQ(r.BaseTime, 3700);
    // The source entries set above hold no length of 3508, so it has to come from the tracked
    // page. By the rows of the page time test this is 3472 + 800 = 4272.
    EXPECT_EQ(r.PageTime, StatusPageTime(3508));
    EXPECT_EQ(Str(r.ComputerName), u"\\\\HOST");
    EXPECT_EQ(Str(r.DocumentName), u"Report");
    // The change bits are taken; the sources bit stays as the protocol set it.
    EXPECT_EQ(e->JobStatus & JSTAT_MASK_REBUILD, 0u);
    // Holds together with the check before it only because JSTAT_SOURCESCHANGED lies outside
    // JSTAT_MASK_REBUILD.
    EXPECT_TRUE(e->JobStatus & JSTAT_SOURCESCHANGED);
    // The job is a local declared after the engine's owner and so is destroyed first. Clearing the
    // pointer keeps the engine from holding a dead address during its teardown.
    e->JobInfo = nullptr;
}

TEST(StatusRecord, RecordBeforeTheFirstSourceReadHasNoSources)
{
    TestEngine t;
    t.Engine->JobStatus = JSTAT_CHANGED;
    BuildStatusRecord(t.Engine);
    EXPECT_EQ(t.Engine->Record.SourceCount, 0u);
    EXPECT_EQ(t.Engine->Record.SourcePaperCodes, nullptr);
    DWORD needed = 0;
    // A null buffer of size 0 asks for the size. With no sources and no strings, that is exactly
    // the fixed part.
    EXPECT_FALSE(FlattenStatusRecord(&t.Engine->Record, nullptr, 0, &needed));
    EXPECT_EQ(needed, STATUS_RECORD_WIRE_SIZE);
}

// Follows one record through the hand-over: NotifyCheck, called under the instance lock, publishes
// it, NotifyTakeRecord lends it to the reader, and NotifyRecordDone gives it back. Between the
// last two the engine may change status, but the lent record must not move.
TEST(StatusRecord, ChangesWhileTheCallbackReadsGiveOneNewerRecordAfterwards)
{
    TestEngine t;
    PageEngine* e = t.Engine;
    EnterInstanceLock(e);
    e->PrinterStatus = PSTAT_COVEROPEN;
    NotifyCheck(e);
    LeaveInstanceLock(e);
    const StatusRecord* record = nullptr;
    ASSERT_TRUE(NotifyTakeRecord(e, &record));
    EXPECT_EQ(WaitForSingleObject(e->NotifyEvent, 0), WAIT_OBJECT_0);
    // Cleared here so that the later zero-time wait can only see a signal raised by the two new
    // changes, not this first one.
    ResetEvent(e->NotifyEvent);
    EXPECT_EQ(record->PrinterStatus, PSTAT_COVEROPEN);

    // Two changes while the callback runs: the record it reads stays.
    EnterInstanceLock(e);
    // This middle state is overwritten before the reader is done, so it is never delivered; only
    // the final pair of bits reaches the next record.
    e->PrinterStatus = PSTAT_JAM;
    NotifyCheck(e);
    e->PrinterStatus = PSTAT_JAM | PSTAT_NOPAPER;
    NotifyCheck(e);
    LeaveInstanceLock(e);
    EXPECT_EQ(record->PrinterStatus, PSTAT_COVEROPEN);
    EXPECT_NE(WaitForSingleObject(e->NotifyEvent, 0), WAIT_OBJECT_0);
    NotifyRecordDone(e);

    EnterInstanceLock(e);
    // The status has not changed since the last check, yet this call publishes: a change held back
    // while the record was lent out stays pending until a NotifyCheck after NotifyRecordDone.
    NotifyCheck(e);
    LeaveInstanceLock(e);
    ASSERT_TRUE(NotifyTakeRecord(e, &record));
    EXPECT_EQ(record->PrinterStatus, PSTAT_JAM | PSTAT_NOPAPER);
    NotifyRecordDone(e);
    // Nothing changed since: no record.
    ResetEvent(e->NotifyEvent);
    EnterInstanceLock(e);
    NotifyCheck(e);
    LeaveInstanceLock(e);
    EXPECT_FALSE(NotifyTakeRecord(e, &record));
}

TEST(StatusRecord, NotifyThreadReadsOnlyRecordsHandedOver)
{
    // The engine thread changes status as fast as it can while a notify
    // thread reads every record it is given: each one it reads is whole.
    TestEngine t;
    PageEngine* e = t.Engine;
    std::atomic<bool> stop{false};
    std::atomic<int> records{0};
    std::atomic<int> torn{0};
    std::thread notify([&] {
        while (!stop) {
            // The 10 ms limit lets the thread look at the stop flag even when no more signals
            // come.
            if (WaitForSingleObject(e->NotifyEvent, 10) != WAIT_OBJECT_0)
                continue;
            // Reset before taking the record: a signal raised after this point survives for the
            // next round. Resetting after the take could wipe out the signal of a newer record.
            ResetEvent(e->NotifyEvent);
            const StatusRecord* r;
            if (!NotifyTakeRecord(e, &r))
                continue;
            // The engine loop sets both numbers to the same i under the lock, so a difference
            // means that two states were mixed. A missing document name is accepted; one that is
            // present must start with the D of "Document".
            if (r->PrinterStatus != r->PagesPrinted || (r->DocumentName && r->DocumentName[0] != u'D'))
                ++torn;
            ++records;
            NotifyRecordDone(e);
        }
    });
    JOB_INFO_2W job = {};
    WCHAR doc[] = u"Document";
    job.pDocument = doc;
    e->JobInfo = &job;
    for (DWORD i = 1; i <= 2000; ++i) {
        EnterInstanceLock(e);
        e->PrinterStatus = i;
        e->PagesPrinted = i;
        // Set again in each round, so the job strings are also due for renewal while the reader
        // may still hold an earlier record.
        e->JobStatus |= JSTAT_JOBINFOCHANGED;
        NotifyCheck(e);
        LeaveInstanceLock(e);
    }
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. The wait comes before the
    // stop flag, since a thread told to stop first could leave its loop with a record still handed
    // over.
    while (InterlockedCompareExchange(&e->NotifyBusy, 0, 0) != 0)
        Sleep(1);
    stop = true;
    notify.join();
    // Without at least one record read, the check for torn ones would pass without having tested
    // anything.
    EXPECT_GT(records.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    e->JobInfo = nullptr;
}

TEST(StatusRecord, EnumSourcesAnswersOnceStatusIsReadyOrCannotBecomeSo)
{
    struct Row {
        const char* Name;
        DWORD PrinterStatus, JobStatus;
        bool Filled;
    };
    // All four rows must succeed and report 32 bytes; they differ in whether the source fields are
    // filled or left at 0.
    const Row rows[] = {{"status ready", 0, JSTAT_STATUSREADY, true},
                        {"no port: at once, the first two fields", PSTAT_NOPORT, 0, false},
                        {"printer unreachable", PSTAT_NOCOMM, 0, false},
                        {"never ready: after the limit", 0, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TestEngine t;
        PageEngine* e = t.Engine;
        e->EndWait = 100;
        // This is the only entry the test sets, so flag 0x40, paper 9 (from engine code 2) and
        // 2480 by 3508 in the answer are taken from index 2.
        SetSource(e, 2, 0x40, 1, 2, 2480, 3508);
        e->PrinterStatus = row.PrinterStatus;
        e->JobStatus = row.JobStatus;
        // Eight bytes more than the answer needs, filled with a pattern: out[32] must keep 0xEE
        // even though the call is told that all 40 are available.
        BYTE out[40];
        std::memset(out, 0xEE, sizeof(out));
        DWORD returned = 0;
        EnterInstanceLock(e);
        EXPECT_TRUE(EnumSourcesAnswer(e, out, sizeof(out), &returned));
        LeaveInstanceLock(e);
        EXPECT_EQ(returned, 32u);
        EnumSourcesData d;
        std::memcpy(&d, out, sizeof(d));
        EXPECT_EQ(d.Size, 32u);
        EXPECT_EQ(d.Version, 4u);
        EXPECT_EQ(d.SourceFlags, row.Filled ? 0x40u : 0u);
        EXPECT_EQ(d.PaperCode, row.Filled ? 9u : 0u);
        EXPECT_EQ(d.PaperWidth, row.Filled ? 2480u : 0u);
        EXPECT_EQ(d.PaperLength, row.Filled ? 3508u : 0u);
        EXPECT_EQ(out[32], 0xEE);
    }
}

TEST(StatusRecord, EnumSourcesWaitsForTheFirstStatusStep)
{
    TestEngine t;
    PageEngine* e = t.Engine;
    // The bit is set before the pulse and under the lock. PulseEvent wakes only threads already
    // waiting and is not remembered, so a later caller must find the bit itself. The thread can
    // get in during the call only if EnumSourcesAnswer gives up the lock while it waits.
    std::thread engine([&] {
        Sleep(50);
        EnterInstanceLock(e);
        e->JobStatus |= JSTAT_STATUSREADY;
        PulseEvent(e->MemoryEvent);
        LeaveInstanceLock(e);
    });
    DWORD returned = 0;
    BYTE out[32];
    EnterInstanceLock(e);
    EnumSourcesAnswer(e, out, 16, &returned);  // too small: only the count
    LeaveInstanceLock(e);
    engine.join();
    EXPECT_TRUE(e->JobStatus & JSTAT_STATUSREADY);
    EXPECT_EQ(returned, 32u);
}

TEST(StatusRecord, FlattenedFormRoundTrips)
{
    struct Row {
        const char* Name;
        bool DeviceId, Sources, Strings, EmptyStrings;
    };
    // Absent and empty strings are separate rows because they must stay distinct: null flattens to
    // offset 0, while an empty string gets a real offset to a terminator.
    const Row rows[] = {{"everything", true, true, true, false},
                        {"no device ID", false, true, true, false},
                        {"no sources", true, false, true, false},
                        {"strings absent", true, true, false, false},
                        {"strings empty", false, false, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        WCHAR id[] = u"MFG:Orvel;MDL:QUILLON JVQ-4170;", paper[] = u"A4", computer[] = u"HOST", user[] = u"ivan",
              document[] = u"Report", notify[] = u"ivan", empty[] = u"", a4[] = u"A4", letter[] = u"Letter";
        DWORD codes[8] = {9, 0, 1, 0, 0, 0, 0, 0};
        // The null between two names checks that a missing name keeps its slot, so that index 2
        // still pairs code 1 with "Letter".
        LPWSTR names[8] = {a4, nullptr, letter, nullptr, nullptr, nullptr, nullptr, nullptr};
        StatusRecord r = {};
        r.Size = sizeof(r);
        r.PrinterStatus = PSTAT_JAM;
        r.JobStatus = JSTAT_PRINTING;
        r.DeviceId = row.DeviceId ? id : nullptr;
        r.SourceCount = row.Sources ? 8 : 0;
        r.SourcePaperCodes = row.Sources ? codes : nullptr;
        r.SourcePaperNames = row.Sources ? names : nullptr;
        r.PagesPrinted = 4;
        r.PageTime = 4271;
        r.ExtraTime = -1780;
        LPWSTR strings[5] = {paper, computer, user, document, notify};
        for (LPWSTR& s : strings)
            s = !row.Strings ? nullptr : row.EmptyStrings ? empty : s;
        r.CustomPaperName = strings[0];
        r.ComputerName = strings[1];
        r.UserName = strings[2];
        r.DocumentName = strings[3];
        r.NotifyName = strings[4];

        DWORD needed = 0;
        EXPECT_FALSE(FlattenStatusRecord(&r, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> flat(needed);
        // The size reported by the first call must be exactly enough for the second.
        ASSERT_TRUE(FlattenStatusRecord(&r, flat.data(), needed, &needed));
        StatusRecordWire w;
        std::memcpy(&w, flat.data(), sizeof(w));
        EXPECT_EQ(w.Size, 124u);
        EXPECT_EQ(w.PrinterStatus, PSTAT_JAM);
        EXPECT_EQ(w.PagesPrinted, 4u);
        EXPECT_EQ(w.ExtraTime, -1780);
        // Offsets count bytes from the start of the flat buffer. The fixed part sits at 0, so no
        // string can start there and 0 is free to mean absent.
        auto str = [&](DWORD offset) -> std::u16string {
            if (!offset)
                return u"<absent>";
            EXPECT_LT(offset, flat.size());
            return std::u16string(reinterpret_cast<const char16_t*>(flat.data() + offset));
        };
        // The device ID, when present, comes directly after the 124 bytes of the fixed part.
        EXPECT_EQ(w.DeviceId, row.DeviceId ? 124u : 0u);
        EXPECT_EQ(str(w.DeviceId), Str(r.DeviceId));
        EXPECT_EQ(str(w.CustomPaperName), Str(r.CustomPaperName));
        EXPECT_EQ(str(w.ComputerName), Str(r.ComputerName));
        EXPECT_EQ(str(w.UserName), Str(r.UserName));
        EXPECT_EQ(str(w.DocumentName), Str(r.DocumentName));
        EXPECT_EQ(str(w.NotifyName), Str(r.NotifyName));
        EXPECT_EQ(w.SourceCount, r.SourceCount);
        if (row.Sources) {
            for (DWORD i = 0; i < 8; ++i) {
                DWORD code, offset;
                std::memcpy(&code, flat.data() + w.SourcePaperCodes + 4 * i, 4);
                // The name table holds 4-byte offsets instead of pointers; for i = 2 both values
                // are read 8 bytes into their tables.
                std::memcpy(&offset, flat.data() + w.SourcePaperNames + 4 * i, 4);
                EXPECT_EQ(code, codes[i]);
                EXPECT_EQ(str(offset), Str(names[i]));
            }
            // Eight codes of 4 bytes take 32, so the name table follows the code table without a
            // gap.
            EXPECT_EQ(w.SourcePaperNames, w.SourcePaperCodes + 32);
        } else {
            EXPECT_EQ(w.SourcePaperCodes, 0u);
            EXPECT_EQ(w.SourcePaperNames, 0u);
        }
    }
}
