// Port transport: sessions and their failure counting, band data by port
// type, piecewise writes, timed reads, and EMON_Read beside the engine.
#include <gtest/gtest.h>

#include "protocol_fixture.h"

using namespace protocol_test;

namespace {

// Runs the port engine against a scripted port monitor, then compares what the port recorded with
// the status bits, counts and error codes left in the engine. A test sets up the port's answers,
// calls one engine function and reads both sides. The port is declared before the engine because
// the engine works through a handle that is a raw pointer to it, so the port must be built first
// and destroyed last. Time comes from one static virtual clock that moves only when the engine
// sleeps, so waits of many seconds finish at once.
struct PortCase {
    ScriptedPort port;
    TestPortEngine e;
    // The comma expression stores the port type before the engine is constructed, so a type query
    // during construction would already get the right answer.
    explicit PortCase(DWORD portType) : e((port.PortType = portType, &port.Table), port.Handle(), portType)
    {
        // The clock and its sleep hook are static and outlive each case, so both are reset here; a
        // hook left by an earlier test could refer to locals that are gone.
        VirtualClock::Now() = 1000;
        VirtualClock::OnSleep() = nullptr;
    }
};

TEST(PortType, TheFailureBitFollowsThePortType)
{
    struct Row {
        DWORD type, bit;
    };
    for (Row r : {Row{0, 0}, Row{1, PSTAT_NOCOMM}, Row{2, PSTAT_NOCOMM}, Row{3, PSTAT_ADAPTERCOMM},
                  Row{4, PSTAT_NOCOMM}, Row{6, PSTAT_NOCOMM}, Row{9, PSTAT_NOCOMM}}) {
        PortCase c(r.type);
        EXPECT_EQ(c.e->FailureBit, r.bit) << r.type;
        // Type 0 starts with the no-port bit already raised, while the other types start with a
        // clear status.
        EXPECT_EQ(c.e->PrinterStatus, r.type == 0 ? PSTAT_NOPORT : 0u);
        EXPECT_EQ(QueryPortType(&c.port.Table, c.port.Handle()), r.type);
    }
    // The zeroed table has a null control function, so QueryPortType has to check the pointer
    // before calling through it.
    EnginePortMonitor none{};
    EXPECT_EQ(QueryPortType(&none, nullptr), 0u) << "no GetPrinterDataFromPort gives type 0";
}

TEST(PortSession, SessionsAreCountedAndOpenedOnce)
{
    PortCase c(1);
    ASSERT_TRUE(OpenPortSession(c.e.Engine));
    // The second open only adds to the session count. It takes two closes to reach EndDocPort, and
    // the open bit stays set until the second one.
    ASSERT_TRUE(OpenPortSession(c.e.Engine));
    EXPECT_EQ(c.port.StartDocs, 1);
    ASSERT_TRUE(ClosePortSession(c.e.Engine));
    EXPECT_EQ(c.port.EndDocs, 0);
    EXPECT_TRUE(c.e->JobStatus & JSTAT_PORTOPEN);
    ASSERT_TRUE(ClosePortSession(c.e.Engine));
    EXPECT_EQ(c.port.EndDocs, 1);
    EXPECT_FALSE(c.e->JobStatus & JSTAT_PORTOPEN);
}

TEST(PortSession, StartDocPortGetsTheNamesOrTheirStandIns)
{
    PortCase c(1);
    ASSERT_TRUE(OpenPortSession(c.e.Engine));
    EXPECT_EQ(c.port.StartPrinter, u"FakePrinter");
    EXPECT_EQ(c.port.StartDocName, u"FakeDocument");
    // The scripted port records a null output file as an empty string too, so this check accepts
    // either.
    EXPECT_EQ(c.port.StartOutput, u"");
    EXPECT_EQ(c.port.StartDatatype, u"Fake");
    EXPECT_EQ(c.port.StartLevel, 2u);
    ASSERT_TRUE(ClosePortSession(c.e.Engine));

    WCHAR port[] = u"USB001", printer[] = u"Office", name[] = u"Report";
    c.e->PortName = port;
    c.e->PrinterName = printer;
    c.e->JobId = 12;
    // The document gives no output file or datatype, so the values checked below for those two
    // must come from the engine.
    DOC_INFO_1W doc{name, nullptr, nullptr};
    ASSERT_TRUE(KeepDocInfo(c.e.Engine, 1, reinterpret_cast<const BYTE*>(&doc)));
    ASSERT_TRUE(OpenPortSession(c.e.Engine));
    EXPECT_EQ(c.port.StartPrinter, u"Office");
    EXPECT_EQ(c.port.StartDocName, u"Report");
    EXPECT_EQ(c.port.StartOutput, u"USB001") << "the output file is the port";
    EXPECT_EQ(c.port.StartDatatype, u"Fake");
    EXPECT_EQ(c.port.StartJobId, 12u);
    EXPECT_EQ(c.port.StartLevel, 1u);
    // These pointers refer to arrays on this test's stack, which go out of scope before the engine
    // is torn down, so they are cleared first.
    c.e->PortName = nullptr;
    c.e->PrinterName = nullptr;
}

TEST(PortSession, FailedOpensRaiseThePortsBit)
{
    struct Row {
        const char* name;
        DWORD type;
        DWORD job;
        bool elsewhere;
        DWORD error;
        // Counts from 1 and names the failed open that raises the bit: with 20, the status is
        // still clear after 19 failures.
        int failuresBeforeBit;
        DWORD bit;
    };
    const Row rows[] = {
        {"an idle parallel port on the 20th failure", 1, 0, false, ERROR_NOT_READY, 20, PSTAT_PORTBUSY},
        {"a parallel port with a job on the first", 1, JSTAT_PRINTING, false, ERROR_NOT_READY, 1, PSTAT_PORTBUSY},
        {"a cleaning request on the first", 2, JSTAT_CLEANREQUEST, false, ERROR_NOT_READY, 1, PSTAT_PORTBUSY},
        {"a timed port used by another instance", 4, 0, true, ERROR_NOT_READY, 20, PSTAT_PORTBUSY},
        {"a timed port used by nobody", 5, 0, false, ERROR_NOT_READY, 20, PSTAT_NOCOMM},
        {"an adapter that cannot be reached", 3, 0, false, PORT_ERROR_ADAPTER_UNREACHABLE, 1, PSTAT_ADAPTERCOMM},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PortCase c(r.type);
        c.e->JobStatus = r.job;
        // The unary plus turns the lambda into a plain function pointer, so that both arms of the
        // conditional have a common type.
        c.e->PortInUseElsewhere = r.elsewhere ? +[](PortEngine*) -> BOOL { return TRUE; } : nullptr;
        c.port.StartDocError = r.error;
        for (int i = 0; i < r.failuresBeforeBit; ++i) {
            // One FALSE is queued for each open. The queue is therefore empty after the loop, and
            // an empty queue makes the next StartDocPort succeed.
            c.port.StartDocResults.push_back(FALSE);
            EXPECT_FALSE(c.e->PrinterStatus & r.bit) << "before failure " << i + 1;
            EXPECT_FALSE(OpenPortSession(c.e.Engine));
        }
        EXPECT_EQ(c.e->PrinterStatus, r.bit);
        // Raising the bit also starts the failure count again from zero.
        EXPECT_EQ(c.e->PortFailures, 0u);
        // A success clears the busy and adapter bits and the count.
        c.e->PortFailures = 5;
        ASSERT_TRUE(OpenPortSession(c.e.Engine));
        EXPECT_EQ(c.e->PrinterStatus & (PSTAT_PORTBUSY | PSTAT_ADAPTERCOMM), 0u);
        EXPECT_EQ(c.e->PortFailures, 0u);
    }
}

TEST(PortSession, ASuccessfulOpenAsksForTheDeviceIdAgain)
{
    for (DWORD type : {1u, 3u, 4u}) {
        PortCase c(type);
        c.e->JobStatus = JSTAT_DEVICEOK;
        ASSERT_TRUE(OpenPortSession(c.e.Engine));
        // Only type 4 of these three keeps the device-OK bit; types 1 and 3 lose it on a
        // successful open.
        EXPECT_EQ(bool(c.e->JobStatus & JSTAT_DEVICEOK), type == 4) << type;
    }
}

TEST(PortData, ParallelChannelAnnouncesBandDataOncePerJob)
{
    PortCase c(2);
    // Bytes 2 and 3 hold the packet length, low byte first, here 8.
    Bytes band = {0xA0, 0xC0, 8, 0, '@', 'A', '@', '@'};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteData(c.e.Engine, band.data(), 8, PORT_CHANNEL_BAND_DATA));
    c.e->LastChannelValue = -1;  // the next job run
    ASSERT_TRUE(WriteData(c.e.Engine, band.data(), 8, PORT_CHANNEL_BAND_DATA));
    std::vector<DWORD> ids;
    for (const ControlCall& call : c.port.Controls) ids.push_back(call.Id);
    // The first write sends 0x405 and then 0x404, and the next two send 0x404 alone. Setting
    // LastChannelValue to -1 makes the fourth write send 0x405 again.
    EXPECT_EQ(ids, (std::vector<DWORD>{0x405, 0x404, 0x404, 0x404, 0x405, 0x404}));
    EXPECT_EQ(c.port.Controls[0].In, (Bytes{4, 0, 0, 0, 0x43, 0, 0, 0}));
    EXPECT_EQ(c.port.Controls[1].In, band);
    // On this port type band data travels as control input, so WritePort must not be called at
    // all.
    EXPECT_TRUE(c.port.Writes.empty());
}

TEST(PortData, PiecewiseWritesOnTypesFiveAndSix)
{
    struct Row {
        const char* name;
        DWORD type;
        size_t piece;
        bool overReport;
        bool stop;
        BOOL ok;
        DWORD error;
    };
    const Row rows[] = {
        {"pieces of 3 bytes complete the packet", 5, 3, false, false, TRUE, 0},
        {"type 6 the same", 6, 7, false, false, TRUE, 0},
        {"a port that reports more than asked", 5, 0, true, false, FALSE, EMON_ERROR_SHORT_TRANSFER},
        {"a port that takes nothing gives up", 5, 0, false, false, FALSE, EMON_ERROR_SHORT_TRANSFER},
        {"a cancel ends the wait", 6, 0, false, true, FALSE, EMON_ERROR_JOB_STOPPING},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PortCase c(r.type);
        Bytes band(20, 0x40);
        band[0] = 0xA0;
        band[1] = 0xC0;
        band[2] = 20;
        // In the scripted port a piece of 0 means no limit, so a port that takes nothing needs a
        // write function of its own.
        bool takesNothing = !r.piece && !r.overReport;
        c.port.WritePiece = r.piece;
        c.port.WriteOverReports = r.overReport;
        if (takesNothing) {
            c.port.Table.pfnWritePort = [](HANDLE, LPBYTE, DWORD, LPDWORD written) -> BOOL {
                *written = 0;
                return TRUE;
            };
        }
        if (r.stop) c.e->JobStatus |= JSTAT_STOPPING;
        // PortMonitor is a table held by value in the engine, so a function replaced in the port's
        // table after construction has to be copied over.
        c.e->PortMonitor = c.port.Table;
        // Clears any error left by an earlier row, so that the code checked below must come from
        // this write.
        SetLastError(0);
        EXPECT_EQ(WriteData(c.e.Engine, band.data(), 20, PORT_CHANNEL_BAND_DATA), r.ok);
        if (r.ok) {
            Bytes joined;
            // Pieces of 3 split the 20 bytes into six writes of 3 and one of 2. Joining them shows
            // that each write went on exactly where the last one stopped.
            for (const Bytes& w : c.port.Writes) joined.insert(joined.end(), w.begin(), w.end());
            EXPECT_EQ(joined, band);
        } else {
            EXPECT_EQ(GetLastError(), r.error);
        }
    }
}

TEST(PortData, AShortWriteOnAParallelPortFails)
{
    PortCase c(1);
    // The port takes 2 of the 4 bytes and reports success, so the engine has to notice the short
    // count itself; type 1 does not send the rest as types 5 and 6 do.
    c.port.WritePiece = 2;
    EngineCommand packet{ENGCMD_STARTJOB, 4};
    EXPECT_FALSE(WriteCommand(c.e.Engine, &packet, 4));
    EXPECT_EQ(GetLastError(), EMON_ERROR_SHORT_TRANSFER);
    EXPECT_TRUE(c.e->PrinterStatus & PSTAT_NOCOMM);
    EXPECT_EQ(c.e->TraceCode, TRACE_WRITE);
}

TEST(PortRead, TimedReadsWaitForDataUpToTheTimeOut)
{
    struct Row {
        const char* name;
        DWORD type;
        DWORD dataAfter;  // ms
        WORD timeout;
        BOOL ok;
    };
    // The time-out is a WORD, so 70000 wraps to 70000 - 65536 = 4464 ms, and data that arrives
    // after 5000 ms comes too late.
    const Row rows[] = {
        {"data after 9 s on the default time-out", 4, 9000, 10000, TRUE},
        {"no data by 10 s", 4, 20000, 10000, FALSE},
        {"type 6 the same", 6, 9000, 10000, TRUE},
        {"a 16-bit time-out of 4464 ms", 5, 5000, static_cast<WORD>(70000), FALSE},
        {"a parallel port makes one call", 1, 1, 10000, FALSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PortCase c(r.type);
        c.e->ReadTimeout = r.timeout;
        c.port.DataAt = VirtualClock::Now() + r.dataAfter;
        // The scripted port applies DataAt only to types 4 to 6, so the parallel row gets its lack
        // of data from an empty reply queue.
        if (r.type < 4) c.port.Replies.clear();
        else c.port.Reply(ENGCMD_STARTJOB, 0x40, 0);
        BYTE reply[6];
        EXPECT_EQ(ReadReply(c.e.Engine, reply, 6), r.ok);
        if (r.type < 4) {
            EXPECT_EQ(c.port.Reads, 1);
        }
        if (!r.ok) {
            EXPECT_TRUE(c.e->PrinterStatus & PSTAT_NOCOMM);
        }
    }
}

TEST(PortRead, ARepliesPiecesAreJoinedOnTimedPorts)
{
    PortCase c(5);
    // The reply is 6 header bytes plus 16 data bytes. In pieces of 5 those 22 bytes need reads of
    // 5, 5, 5, 5 and 2, hence at least five reads.
    c.port.ReadPiece = 5;
    c.port.Reply(ENGCMD_GETSTATUS, 0x40, 0, StatusData{.Print = 3}.Encode());
    ASSERT_TRUE(ReadBasicStatus(c.e.Engine));
    // Print is stored at data offset 12, which is byte 18 of the whole reply once the 6-byte
    // header is counted.
    EXPECT_EQ(c.e->BasicStatus[18], 3);
    EXPECT_GE(c.port.Reads, 5);
}

TEST(PortRead, AFailedReplyReadResetsThePortExceptOnAnAdapter)
{
    for (DWORD type : {1u, 3u, 4u}) {
        PortCase c(type);
        c.port.ReadFailures = 1;
        BYTE reply[6];
        EXPECT_FALSE(SendCommand(c.e.Engine, ENGCMD_STARTJOB, reply, 6, 6));
        // The failed read leads to one reset control on types 1 and 4 and to none on type 3,
        // though the failure bit is raised on all three.
        EXPECT_EQ(c.port.ControlCount(PORTCTL_RESET), type == 3 ? 0 : 1) << type;
        EXPECT_TRUE(c.e->PrinterStatus & c.e->FailureBit);
    }
}

TEST(PortRead, DeviceIdByControl17)
{
    struct Row {
        DWORD type;
        Bytes answer;
        BOOL ok;
        DWORD chars;
    };
    // Types 1 and 2 answer with two bytes a character and type 4 with one, yet both forms of the
    // same text give 6 characters. The 300-character ID is cut to 255, with the terminator after
    // it.
    const Row rows[] = {
        {1, DeviceIdBytes("MFG:X;", true), TRUE, 6},
        {4, DeviceIdBytes("MFG:X;", false), TRUE, 6},
        {4, {}, FALSE, 0},
        {2, DeviceIdBytes(std::string(300, 'z'), true), TRUE, 255},
    };
    for (const Row& r : rows) {
        PortCase c(r.type);
        c.port.DeviceId = r.answer;
        WCHAR id[DEVICE_ID_CHARS + 1];
        // Starts at a value no row expects, so a failed read must store 0 itself.
        DWORD chars = 99;
        EXPECT_EQ(ReadDeviceIdControl(c.e.Engine, id, &chars), r.ok);
        EXPECT_EQ(chars, r.chars);
        if (r.ok) {
            EXPECT_EQ(id[chars], 0);
        } else {
            EXPECT_EQ(c.e->TraceCode, TRACE_DEVICE_ID);
        }
    }
}

TEST(PortRead, EmonReadNeedsADocumentAndOpensAPendingSession)
{
    PortCase c(1);
    LeaveCriticalSection(&c.e.Lock);  // EMON_Read takes the lock itself
    BYTE buffer[8];
    DWORD got = 7;
    EXPECT_FALSE(PortEngineRead(c.e.Engine, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), EMON_ERROR_NO_DOCUMENT);
    EXPECT_EQ(got, 0u);

    // With a document present and the session only pending, the read opens the port itself and
    // exchanges the pending bit for the open bit.
    c.e->JobStatus = JSTAT_DOCUMENT | JSTAT_PORTPENDING;
    c.port.Replies = {1, 2, 3};
    ASSERT_TRUE(PortEngineRead(c.e.Engine, buffer, sizeof(buffer), &got));
    // Three bytes for an 8-byte buffer count as success; the caller learns the true size from the
    // count.
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(c.port.StartDocs, 1);
    EXPECT_EQ(c.e->JobStatus & (JSTAT_PORTOPEN | JSTAT_PORTPENDING), JSTAT_PORTOPEN);
    // The fixture's destructor leaves the lock, so this thread must own it again before the test
    // ends.
    EnterCriticalSection(&c.e.Lock);
}

TEST(PortRead, EmonReadWaitsForTheEnginesTransfer)
{
    PortCase c(1);
    LeaveCriticalSection(&c.e.Lock);
    c.e->JobStatus = JSTAT_DOCUMENT | JSTAT_PORTOPEN;
    c.e->TransferBusy = 1;
    c.port.Replies = {9};
    // The engine's reply read ends while EMON_Read waits.
    int waits = 0;
    PortEngine* engine = c.e.Engine;
    ScriptedPort* port = &c.port;
    // The hook runs inside the engine's sleep on this same thread, so it can play the engine
    // finishing its transfer without a second thread. The third sleep clears the busy flag, and
    // the read then goes ahead.
    VirtualClock::OnSleep() = [&](DWORD) {
        if (++waits == 3) {
            EXPECT_EQ(port->Reads, 0) << "no read while the engine's transfer runs";
            engine->TransferBusy = 0;
        }
    };
    BYTE buffer[4];
    DWORD got = 0;
    ASSERT_TRUE(PortEngineRead(c.e.Engine, buffer, sizeof(buffer), &got));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(got, 1u);
    // The hook captures locals by reference, so it is removed before they go out of scope.
    VirtualClock::OnSleep() = nullptr;
    EnterCriticalSection(&c.e.Lock);
}

TEST(PortMode, TheModeBlockGoesThroughControls406And407)
{
    PortCase c(1);
    PortModeBlock block{};
    // The control call itself succeeds but returns 0 bytes, so ReadPortMode must judge by the size
    // returned.
    ASSERT_TRUE(ReadPortMode(c.e.Engine, &block) == FALSE) << "the scripted port answers no block";
    block.CurrentMode = 2;
    ASSERT_TRUE(WritePortMode(c.e.Engine, &block));
    ASSERT_EQ(c.port.Controls.back().Id, PORTCTL_SET_MODE);
    EXPECT_EQ(c.port.Controls.back().In.size(), 40u);
    // CurrentMode lies at offset 16 of the 40-byte block, and its low byte holds the 2 set above.
    EXPECT_EQ(c.port.Controls.back().In[16], 2);
}

TEST(PortChannel, TheAdapterChannelSetsAndClearsItsBit)
{
    PortCase c(3);
    ASSERT_TRUE(OpenAdapterChannel(c.e.Engine));
    EXPECT_TRUE(c.e->JobStatus & JSTAT_CHANNELOPEN);
    ASSERT_TRUE(CloseAdapterChannel(c.e.Engine));
    EXPECT_FALSE(c.e->JobStatus & JSTAT_CHANNELOPEN);
    // Makes the channel control fail, which shows that the bit is not left set when an open does
    // not succeed.
    c.port.ChannelFails = TRUE;
    EXPECT_FALSE(OpenAdapterChannel(c.e.Engine));
    EXPECT_FALSE(c.e->JobStatus & JSTAT_CHANNELOPEN);
}

}  // namespace
