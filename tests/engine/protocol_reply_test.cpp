// The command exchange: packets as bytes, reply framing, the excess of long
// replies, short replies and the refusal mapping.
#include <gtest/gtest.h>

#include "protocol_fixture.h"

using namespace protocol_test;

namespace {

// Queues replies as bytes in a ScriptedPort, sends one engine command at a time against them and
// checks the bytes written, the last error and the flags left behind. All replies share one
// stream, so a reply read too short or too long throws the next one out of step; several tests
// therefore send a second command and expect it to parse. The job info builder and parser are also
// tested on plain buffers, without a port. Words go low byte first throughout.
Bytes Le16(WORD v) { return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}; }

TEST(ProtocolPackets, CommandsGoOutAsTheirFourOrTwelveBytes)
{
    ScriptedPort port;
    TestPortEngine e(&port.Table, port.Handle(), 1);
    port.Reply(ENGCMD_STARTPAGES, 0x40, 0);
    port.Reply(ENGCMD_CLEANING, 0x40, 0);
    port.Reply(ENGCMD_STARTJOB, 0x40, 0);
    ASSERT_TRUE(SendStartPages(e.Engine, 0x1234));
    ASSERT_TRUE(SendCleaning(e.Engine));
    ASSERT_TRUE(SendStartJob(e.Engine));
    ASSERT_EQ(port.Writes.size(), 3u);
    // Command word and length come first: 0xE0A5, then 12. The argument 0x1234 follows four fixed
    // bytes as 34 12. STARTJOB has no argument, so its length is 4.
    EXPECT_EQ(port.Writes[0], (Bytes{0xA5, 0xE0, 12, 0, 0x51, 0x50, 0x4D, 0x4B, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(port.Writes[1], (Bytes{0xAD, 0xE0, 12, 0, 0x51, 0x50, 0x4D, 0x4B, 1, 0, 0, 0}));
    EXPECT_EQ(port.Writes[2], (Bytes{0xA4, 0xE0, 4, 0}));
    EXPECT_TRUE(e->JobStatus & JSTAT_ACCEPTED);
}

TEST(ProtocolPackets, SetJobInfoDropsTheBackslashesAndCutsTheNames)
{
    BYTE out[400];
    std::u16string longDoc(200, u'd');
    DWORD n = BuildSetJobInfo(out, sizeof(out), 7, u"\\\\HOST-WITH-A-LONG-NAME", u"user", longDoc.c_str());
    // The names carry no terminator: 4 characters of user make 8 bytes. The computer name is cut
    // to 15 characters, 30 bytes, and the document to 128, 256 bytes; with the 20-byte header that
    // makes 314.
    ASSERT_EQ(n, 20u + 30 + 8 + 256);
    SetJobInfoPacket h;
    std::memcpy(&h, out, sizeof(h));
    EXPECT_EQ(h.Command, ENGCMD_SETJOBINFO);
    EXPECT_EQ(h.Length, n);
    EXPECT_EQ(h.TotalPages, 7u);
    EXPECT_EQ(h.ComputerBytes, 30);
    EXPECT_EQ(h.UserBytes, 8);
    EXPECT_EQ(h.DocumentBytes, 256);
    EXPECT_EQ(out[20], 'H');
    // Needs 20 + 2 + 2 + 256 = 280 bytes and gets 100; the result is 0 rather than a shorter
    // packet.
    EXPECT_EQ(BuildSetJobInfo(out, 100, 7, u"a", u"b", longDoc.c_str()), 0u) << "does not fit";
}

// Reply framing: each row is a reply to GETSTATUS, then a CHECKSTATUS reply
// that must still be read in step.
struct FramingCase {
    const char* name;
    Bytes reply;
    BOOL ok;
    DWORD error;
    bool reset;  // control 7 follows
};

// The length field is written as given and not derived from dataBytes, so the two can disagree:
// (22, 4) claims 22 bytes and holds 10. Data byte i is 0x10 + i, which makes its position readable
// later.
Bytes StatusReply(WORD length, size_t dataBytes)
{
    Bytes r = {0xA0, 0xA0};
    Bytes l = Le16(length);
    r.insert(r.end(), l.begin(), l.end());
    r.push_back(0x40);
    r.push_back(0);
    for (size_t i = 0; i < dataBytes; ++i) r.push_back(static_cast<BYTE>(0x10 + i));
    return r;
}

TEST(ProtocolReplies, FramingOfEveryReply)
{
    const FramingCase cases[] = {
        {"a Length below 6 fails as malformed", StatusReply(5, 0), FALSE, EMON_ERROR_BAD_REPLY, true},
        {"a status reply of 21 bytes is short, fails and is not stored", StatusReply(21, 15), FALSE,
         EMON_ERROR_BAD_REPLY, false},
        {"a status reply of 6 bytes is short", StatusReply(6, 0), FALSE, EMON_ERROR_BAD_REPLY, false},
        {"a reply of 22 bytes is read whole", StatusReply(22, 16), TRUE, 0, false},
        {"a reply longer than the buffer is drained", StatusReply(40, 34), TRUE, 0, false},
        {"a reply that stops short is a short transfer", StatusReply(22, 4), FALSE, EMON_ERROR_SHORT_TRANSFER, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        TestPortEngine e(&port.Table, port.Handle(), 1);
        port.Replies = c.reply;
        bool shortTransfer = c.error == EMON_ERROR_SHORT_TRANSFER;
        // No next reply after a short transfer: its bytes would be taken for the missing data of
        // the first.
        if (!shortTransfer) port.Reply(ENGCMD_CHECKSTATUS, 0x40, 0);
        e->BasicStatus[12] = 0x77;  // a counter byte of the stored status
        SetLastError(0);
        BOOL ok = ReadBasicStatus(e.Engine);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(port.ControlCount(PORTCTL_RESET), c.reset ? 1 : 0);
        if (ok) {
            // The stored status includes the 6 header bytes, so index 12 holds data byte 6, 0x16.
            EXPECT_EQ(e->BasicStatus[12], 0x10 + 6);
        } else {
            EXPECT_EQ(e->BasicStatus[12], 0x77) << "a failed reply is not stored";
        }
        if (!shortTransfer && !c.reset) {
            BYTE next[6];
            EXPECT_TRUE(SendCommand(e.Engine, ENGCMD_CHECKSTATUS, next, 6, 6)) << "the next reply parses";
            EXPECT_EQ(next[0], 0xA0);
            EXPECT_EQ(next[1], 0xE0);
            EXPECT_TRUE(port.Replies.empty());
        }
    }
}

TEST(ProtocolReplies, ALongReplyToASixByteCommandKeepsTheNextInStep)
{
    ScriptedPort port;
    TestPortEngine e(&port.Table, port.Handle(), 1);
    // The 300 extra bytes must be drained; one left over would be read as the start of the STOPJOB
    // reply.
    port.Reply(ENGCMD_STARTJOB, 0x40, 0, Bytes(300, 0xEE));
    port.Reply(ENGCMD_STOPJOB, 0x40, 0);
    EXPECT_TRUE(SendStartJob(e.Engine));
    EXPECT_TRUE(SendStopJob(e.Engine));
    EXPECT_TRUE(port.Replies.empty());
}

TEST(ProtocolReplies, ARefusalFailsAndMapsItsByte)
{
    struct Row {
        BYTE byte;
        DWORD setPrinter, clearedJob, setJob;
    };
    const Row rows[] = {
        {0x83, PSTAT_SERVICE | PSTAT_ENGINE, 0, 0},
        {0x87, PSTAT_PRINTERBUSY, JSTAT_SESSIONOPEN, 0},
        {0x88, 0, JSTAT_SESSIONOPEN, JSTAT_REFRESH},
        {0x89, 0, 0, JSTAT_REFRESH},
        {0xC8, 0, JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN, JSTAT_REFRESH},
        {0xC6, PSTAT_NOCOMM, JSTAT_DEVICEOK, 0},
        {0xC1, PSTAT_ADAPTERCOMM, JSTAT_DEVICEOK, 0},
        {0x81, PSTAT_NOCOMM, JSTAT_DEVICEOK, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "refusal 0x" << std::hex << int(r.byte));
        ScriptedPort port;
        TestPortEngine e(&port.Table, port.Handle(), 1);
        // A stale bit that must be gone afterwards, except in the 0x83 row, which sets it: the
        // status is compared whole below.
        e->PrinterStatus = PSTAT_ENGINE;
        e->JobStatus = JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN | JSTAT_DEVICEOK;
        port.Reply(ENGCMD_OPENSESSION, r.byte, 0);
        port.Reply(ENGCMD_STARTJOB, 0x40, 0);
        EXPECT_FALSE(OpenEngineSession(e.Engine));
        // The refusal byte is added to 0x20000000, the bit that Windows leaves to application
        // error codes: 0x87 gives 0x20000087.
        EXPECT_EQ(GetLastError(), 0x20000000u + r.byte);
        DWORD expectPrinter = r.setPrinter;
        EXPECT_EQ(e->PrinterStatus, expectPrinter);
        EXPECT_EQ(e->JobStatus & r.clearedJob, 0u);
        EXPECT_EQ(e->JobStatus & JSTAT_REFRESH, r.setJob);
        if (r.byte == 0x87) {
            EXPECT_FALSE(e->JobStatus & JSTAT_REFRESH) << "busy asks for no refresh";
        }
        EXPECT_TRUE(SendStartJob(e.Engine)) << "the exchange stays in step";
    }
}

TEST(ProtocolReplies, AFailedWriteClearsTheSessionAndRecordsTheFailure)
{
    ScriptedPort port;
    TestPortEngine e(&port.Table, port.Handle(), 1);
    e->JobStatus = JSTAT_SESSIONOPEN | JSTAT_CHANNELOPEN | JSTAT_DEVICEOK;
    // No reply is queued, so the command has to end at the failed write.
    port.WriteFailures = 1;
    EXPECT_FALSE(SendStartJob(e.Engine));
    EXPECT_EQ(e->JobStatus, 0u);
    EXPECT_TRUE(e->PrinterStatus & PSTAT_NOCOMM);
    EXPECT_EQ(e->TraceCode, TRACE_WRITE);
    EXPECT_EQ(e->LastCommand, ENGCMD_STARTJOB);
}

TEST(ProtocolAdapterJobInfo, LengthsAreCheckedOneByOne)
{
    struct Row {
        const char* name;
        WORD c, u, d;
        BOOL ok;
    };
    // 30 + 40 + 256 = 326 is accepted. 32 + 2 + 2 = 36 is far below that, so that row can fail
    // only on the limit of the computer name itself.
    const Row rows[] = {
        {"names within their limits", 30, 40, 256, TRUE},
        {"a sum of 327", 30, 41, 256, FALSE},
        {"a computer name of 32 bytes under the sum", 32, 2, 2, FALSE},
        {"an odd length", 3, 2, 2, FALSE},
        {"no names", 0, 0, 0, TRUE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes reply(349, 0);
        reply[2] = static_cast<BYTE>(349 & 0xFF);
        reply[3] = static_cast<BYTE>(349 >> 8);
        reply[8] = 5;
        reply[12] = static_cast<BYTE>(r.c);
        reply[14] = static_cast<BYTE>(r.u);
        reply[16] = static_cast<BYTE>(r.d);
        reply[17] = static_cast<BYTE>(r.d >> 8);
        for (size_t i = 20; i < reply.size(); i += 2) reply[i] = 'a' + (i / 2) % 26;
        AdapterJobInfo info{};
        EXPECT_EQ(ParseAdapterJobInfo(reply.data(), static_cast<DWORD>(reply.size()), &info), r.ok);
        if (r.ok) {
            EXPECT_EQ(info.TotalPages, 5u);
            EXPECT_EQ(info.LengthSum, DWORD(r.c) + r.u + r.d);
            // The bytes after the name in the reply are letters, not zeros, so the parser has to
            // end the name by its length.
            EXPECT_EQ(info.ComputerName[r.c / 2], 0);
        }
    }
}

TEST(ProtocolAdapterJobInfo, SameNamesWithoutTotalsChangeNothing)
{
    ScriptedPort port;
    TestPortEngine e(&port.Table, port.Handle(), 3);
    // Data starts after the 6-byte reply header, so data[6] is reply byte 12 and the names begin
    // at 6 + 14 = 20.
    Bytes data(14, 0);
    data[6] = 4;  // computer name: 4 bytes at 20
    Bytes names = {'P', 0, 'C', 0};
    data.insert(data.end(), names.begin(), names.end());
    port.Reply(ENGCMD_GETJOBINFO, 0x00, 0, data);
    port.Reply(ENGCMD_GETJOBINFO, 0x00, 0, data);
    ASSERT_TRUE(ReadAdapterJobInfo(e.Engine));
    EXPECT_TRUE(e->AdapterState & ADAPTER_NAMES_CHANGED);
    ASSERT_NE(e->AdapterJob, nullptr);
    EXPECT_EQ(std::u16string(e->AdapterJob->ComputerName), u"PC");
    // Cleared between the two reads, so a flag seen below can come only from the second.
    e->AdapterState = 0;
    ASSERT_TRUE(ReadAdapterJobInfo(e.Engine));
    EXPECT_EQ(e->AdapterState, 0u);
}

}  // namespace
