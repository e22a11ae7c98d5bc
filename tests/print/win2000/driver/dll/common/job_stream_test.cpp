// Job stream writers: exact record bytes, the staging buffer's boundaries,
// and WritePrinter failing or writing short on any call.
#include "job_stream.h"

#include "band_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The spooler's side of WritePrinter: every call with its bytes, and a
// failure or a short write on call n.
enum Trouble { NONE, FAIL, SHORT, NOTHING_WRITTEN };

// A default object never makes trouble: calls are counted from 1, so troubleCall 0 matches none of
// them.
struct FakeSpooler {
    std::vector<Bytes> calls;  // what each call was asked to write
    Bytes stream;              // what reached the spool file
    size_t troubleCall = 0;    // 1-based
    Trouble trouble = NONE;
};

// WritePrinter has no parameter for test state, so the fake finds its spooler here. SetUp sets the
// pointer and TearDown clears it.
FakeSpooler* g_spooler = nullptr;

BOOL WINAPI FakeWritePrinter(HANDLE printer, LPVOID buffer, DWORD length, LPDWORD written)
{
    FakeSpooler& s = *g_spooler;
    const BYTE* p = static_cast<const BYTE*>(buffer);
    // The call is recorded before any trouble is applied, so calls shows what the writer asked for
    // even when less reached the stream. It also makes calls.size() the 1-based number of the
    // current call.
    s.calls.emplace_back(p, p + length);
    *written = 0;
    if (s.calls.size() == s.troubleCall) {
        switch (s.trouble) {
        case FAIL:
            // A failing call may still have put some bytes in the file.
            s.stream.insert(s.stream.end(), p, p + length / 3);
            // The failure tests look for this code again at the end of the job, so the writers
            // must not replace it with another one.
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        // Takes half of the bytes but at least one, so a short write still makes progress. Of 97
        // bytes, 48 are accepted and 49 remain for the next call.
        case SHORT:
            *written = length / 2 ? length / 2 : 1;
            s.stream.insert(s.stream.end(), p, p + *written);
            return TRUE;
        // Reports success with a count of zero. The writers have to treat that as an error
        // themselves, since no error code is set here.
        case NOTHING_WRITTEN:
            return TRUE;
        case NONE:
            break;
        }
    }
    s.stream.insert(s.stream.end(), p, p + length);
    *written = length;
    return TRUE;
}

// Gives each test a fresh spooler and an output connected to it. Tests that need several runs
// assign a new FakeSpooler to the same member, which keeps g_spooler valid.
class JobStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_spooler = &spooler;
        InitJobOutput(&output, reinterpret_cast<HANDLE>(0x1234), FakeWritePrinter);
    }
    void TearDown() override { g_spooler = nullptr; }

    FakeSpooler spooler;
    JobOutput output;
};

// Spells out the low byte first, so the expected bytes do not depend on the record structures
// being tested.
Bytes Le16(unsigned v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Turns bytes into text, so that a failed comparison prints both records in a readable form.
std::string Hex(const Bytes& b)
{
    std::string s;
    // Room for two digits, the space and the terminating zero.
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

// A small portrait sheet at 600 dpi: 32 x 2 printable dots on a sheet of
// 5100 x 6600 dots.
const PageSetupValues kSmallSheet = {5100, 6600, 31, 1, 100, 120, FALSE, 600, 31, 1, 2, 1};

TEST_F(JobStreamTest, OneSheetJobHasExactlyTheseBytes)
{
    const JobStartValues job = {3, 1, 2, TRUE, FALSE, TRUE, FALSE};
    const PageInfoValues info = {1, u"Letter", 15};
    BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];

    ASSERT_TRUE(WriteJobStart(&output, &job));
    ASSERT_TRUE(WritePageInfo(&output, &info));
    ASSERT_TRUE(WritePageSetup(&output, &kSmallSheet));
    ASSERT_TRUE(WritePageStart(&output));
    // The sheet: one band of two white rows, then the three white rows.
    const BYTE band[8] = {0x80, 0, 0, 1, 0x80, 0, 0, 1};
    // The result is the number of rows taken, here both rows of the band.
    ASSERT_EQ(CompressBand(&output, band, buffer, 4, 2), 2u);
    ASSERT_TRUE(WriteWhiteBand(&output, buffer, 4, 3));
    ASSERT_TRUE(WritePageEnd(&output));
    ASSERT_TRUE(WritePageTrailer(&output, FALSE));
    ASSERT_TRUE(WriteJobEnd(&output));
    // The trailer has already flushed the sheet, so only the 4-byte job end is waiting here.
    ASSERT_TRUE(FlushOutput(&output));

    Bytes name = Cat({Le16('L'), Le16('e'), Le16('t'), Le16('t'), Le16('e'), Le16('r')});
    // Fills the name up to its fixed size of 64 bytes, 32 characters, with zeros.
    name.resize(64, 0);
    struct Record {
        const char* what;
        Bytes bytes;
    } const records[] = {
        {"job start: magic, copies, collate, duplex, flags 0x2|0x8",
         Cat({Le16(1), Le16(24), Le32(0xFADEDACE), Le32(3), Le32(1), Le32(2), Le32(0xA)})},
        {"page information: paper, name, source, repeat count 1",
         Cat({Le16(2), Le16(100), Le32(1), name, Le32(0), Le32(15), Le32(0), Le32(1), Le32(0), Le32(0), Le32(0)})},
        {"page setup",
         Cat({Le16(0xD0A0), Le16(38), Le16(0), Le16(1020), {0, 0, 1, 0, 31, 31, 31, 31, 1, 0x11, 3, 1, 1, 1, 2, 1, 0, 0},
              Le16(100), Le16(120), Le16(4), Le16(4), Le16(5100), Le16(6600)})},
        {"page start", Cat({Le16(0xD0A1), Le16(4)})},
        {"band: the first row literal, the second as above",
         Cat({Le16(0xC0A0), Le16(12), {0x40, 0x20, 0x80, 0, 0, 1, 0x41, 0x40}})},
        {"white rows", Cat({Le16(0xC0A0), Le16(10), {0x40, 0x60, 0x00, 0x41, 0x41, 0x40}})},
        {"end-of-page mark", Cat({Le16(0xC0A0), Le16(6), {0x40, 0x42}})},
        {"page end", Cat({Le16(0xD0A2), Le16(4)})},
        {"page trailer", Cat({Le16(4), Le16(6), {0, 0}})},
        {"job end", Cat({Le16(3), Le16(4)})},
    };
    // Walks the stream record by record, so a wrong byte is reported under the name of its record
    // and not as one long difference.
    size_t at = 0;
    for (const Record& r : records) {
        SCOPED_TRACE(r.what);
        // Stops the test before iterators are formed past the end when the stream is too short.
        ASSERT_LE(at + r.bytes.size(), spooler.stream.size());
        EXPECT_EQ(Hex(Bytes(spooler.stream.begin() + static_cast<long>(at),
                            spooler.stream.begin() + static_cast<long>(at + r.bytes.size()))),
                  Hex(r.bytes));
        at += r.bytes.size();
    }
    // Catches extra bytes behind the last expected record, which the loop would not notice.
    EXPECT_EQ(at, spooler.stream.size());
    // The sheet's records go out when the mark and the trailer flush, the
    // job end when the output is flushed at the end.
    ASSERT_EQ(spooler.calls.size(), 3u);
    // Everything from the job start to the end-of-page mark goes out together, 194 bytes in all.
    EXPECT_EQ(spooler.calls[0].size(), 24u + 100 + 38 + 4 + 12 + 10 + 6);
    // The page end with 4 bytes and the page trailer with 6.
    EXPECT_EQ(spooler.calls[1].size(), 10u);
    EXPECT_EQ(spooler.calls[2].size(), 4u);
}

TEST_F(JobStreamTest, PageSetupFollowsThePaperAndTheDevmode)
{
    // 600-dpi A4 portrait: 4960 x 7016 dots, 4724 x 6860 printable.
    const PageSetupValues a4 = {4960, 7016, 4723, 6859, 118, 78, FALSE, 600, 31, 1, 0, 0};
    // The same sheet turned: width and length, the printable sizes and the two offsets are
    // swapped. The record has to come out the same as for portrait, for example with 592 bytes a
    // row taken from 4723 and not from 6859.
    PageSetupValues a4Landscape = {7016, 4960, 6859, 4723, 78, 118, TRUE, 600, 31, 1, 0, 0};
    struct Case {
        const char* behaviour;
        PageSetupValues values;
        BYTE media, shift, density, refinement, tonerSave;
        WORD left, top, bytesPerLine, lines, width, length;
    };
    // Takes the values by copy, so a case changes one or more fields without touching a4 for the
    // cases after it.
    auto with = [](PageSetupValues v, auto change) {
        change(v);
        return v;
    };
    // The row length counts one dot more than PrintableWidth, rounds up to bytes and then to four
    // bytes. 4704 means 4705 dots, 589 bytes and so 592; 4736 means 4737 dots, 593 bytes and so
    // 596. Lines is the printable height value plus 3, as in 6859 + 3 = 6862.
    const Case cases[] = {
        {"600-dpi A4 portrait", a4, 1, 0x11, 31, 0, 0, 118, 78, 592, 6862, 4960, 7016},
        {"a landscape sheet gives the portrait offsets", a4Landscape, 1, 0x11, 31, 0, 0, 118, 78, 592, 6862, 4960,
         7016},
        {"300-dpi A4: no resolution shift, A4 width is not narrow",
         {2480, 3508, 2361, 3429, 59, 39, FALSE, 300, 31, 1, 0, 0}, 1, 0, 31, 0, 0, 59, 39, 296, 3432, 2480, 3508},
        {"300 dpi one dot narrower than A4: media 0",
         {2479, 3508, 2361, 3429, 59, 39, FALSE, 300, 31, 1, 0, 0}, 0, 0, 31, 0, 0, 59, 39, 296, 3432, 2479, 3508},
        {"media type 3 gives media 2 on any paper",
         {2000, 3000, 1900, 2900, 50, 50, FALSE, 600, 31, 3, 0, 0}, 2, 0x11, 31, 0, 0, 50, 50, 240, 2903, 2000, 3000},
        {"media type 1 on Letter at 600 dpi stays 1",
         {5100, 6600, 4863, 6443, 118, 78, FALSE, 600, 31, 1, 0, 0}, 1, 0x11, 31, 0, 0, 118, 78, 608, 6446, 5100,
         6600},
        {"media type 1 on an A5-wide sheet becomes 0",
         {3496, 4960, 3259, 4803, 118, 78, FALSE, 600, 31, 1, 0, 0}, 0, 0x11, 31, 0, 0, 118, 78, 408, 4806, 3496,
         4960},
        {"toner density is the low byte, refinement 2 and toner save are kept",
         with(a4, [](PageSetupValues& v) { v.TonerDensity = 0x13F; v.ImageRefinement = 2; v.TonerSave = 7; }), 1,
         0x11, 63, 2, 1, 118, 78, 592, 6862, 4960, 7016},
        {"refinement other than 2 is off",
         with(a4, [](PageSetupValues& v) { v.ImageRefinement = 1; }), 1, 0x11, 31, 0, 0, 118, 78, 592, 6862, 4960,
         7016},
        {"row length is rounded up to four bytes",
         with(a4, [](PageSetupValues& v) { v.PrintableWidth = 4704; }), 1, 0x11, 31, 0, 0, 118, 78, 592, 6862, 4960,
         7016},
        {"one more dot adds four bytes",
         with(a4, [](PageSetupValues& v) { v.PrintableWidth = 4736; }), 1, 0x11, 31, 0, 0, 118, 78, 596, 6862, 4960,
         7016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        PageSetupRecord r;
        BuildPageSetupRecord(&r, &c.values);
        EXPECT_EQ(r.Header.Code, 0xD0A0);
        EXPECT_EQ(r.Header.Length, 38);
        EXPECT_EQ(r.ModelCode, 1020);
        EXPECT_EQ(r.Media, c.media);
        EXPECT_EQ(r.ResolutionShift, c.shift);
        // Only the low byte survives: 0x13F is stored as 0x3F, which is 63.
        EXPECT_EQ(r.TonerDensity, c.density);
        EXPECT_EQ(r.Refinement, c.refinement);
        // The record holds 0 or 1, so a setting of 7 is stored as 1.
        EXPECT_EQ(r.TonerSave, c.tonerSave);
        EXPECT_EQ(r.LeftOffset, c.left);
        EXPECT_EQ(r.TopOffset, c.top);
        EXPECT_EQ(r.BytesPerLine, c.bytesPerLine);
        EXPECT_EQ(r.Lines, c.lines);
        EXPECT_EQ(r.Width, c.width);
        EXPECT_EQ(r.Length, c.length);
    }
}

TEST_F(JobStreamTest, JobStartAndPageInfoCarryTheirValues)
{
    // The flag inputs 5 and 2 show that a value other than zero sets exactly its one bit and is
    // not shifted into the flags as it stands.
    struct StartCase {
        const char* behaviour;
        JobStartValues values;
        LONG copies, collate;
        // A duplex of -1 becomes 0xFFFF, while copies of -2 stay -2 in their 32-bit field.
        DWORD duplex, flags;
    } const starts[] = {
        {"no flags", {1, 0, 1, FALSE, FALSE, FALSE, FALSE}, 1, 0, 1, 0},
        {"engine page flag is bit 1", {1, 0, 1, TRUE, FALSE, FALSE, FALSE}, 1, 0, 1, 0x2},
        {"print on mismatch is bit 2", {1, 0, 1, FALSE, 5, FALSE, FALSE}, 1, 0, 1, 0x4},
        {"overlay is bit 3", {1, 0, 1, FALSE, FALSE, 2, FALSE}, 1, 0, 1, 0x8},
        {"pages per sheet is bit 4", {1, 0, 1, FALSE, FALSE, FALSE, TRUE}, 1, 0, 1, 0x10},
        {"copies and collate are sign-extended, duplex zero-extended", {-2, -1, -1, FALSE, FALSE, FALSE, FALSE}, -2,
         -1, 0xFFFF, 0},
    };
    for (const StartCase& c : starts) {
        SCOPED_TRACE(c.behaviour);
        JobStartRecord r;
        BuildJobStartRecord(&r, &c.values);
        EXPECT_EQ(r.Magic, 0xFADEDACE);
        EXPECT_EQ(r.Copies, c.copies);
        EXPECT_EQ(r.Collate, c.collate);
        EXPECT_EQ(r.Duplex, c.duplex);
        EXPECT_EQ(r.Flags, c.flags);
    }
    // The field has 32 characters and the last is kept for the terminator, so 31 is the longest
    // name that survives whole.
    struct InfoCase {
        const char* behaviour;
        LPCWSTR name;
        std::u16string expected;
    } const infos[] = {
        {"a name of 40 characters is cut to 31", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd",
         u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"a name of 31 characters is kept", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"no name leaves the field zero", nullptr, u""},
    };
    for (const InfoCase& c : infos) {
        SCOPED_TRACE(c.behaviour);
        PageInfoValues v = {256, c.name, -1};
        PageInfoRecord r;
        // Fills the record with a non-zero pattern first, so a field the builder forgets to set
        // fails the checks below.
        std::memset(&r, 0xCC, sizeof r);
        BuildPageInfoRecord(&r, &v);
        EXPECT_EQ(std::u16string(r.PaperName), c.expected);
        // Checks the terminator and all characters behind it, so no old memory reaches the stream.
        for (size_t i = c.expected.size(); i < PAGE_INFO_NAME_CHARS; ++i)
            EXPECT_EQ(r.PaperName[i], 0) << "character " << i;
        EXPECT_EQ(r.PaperSize, 256);
        EXPECT_EQ(r.DefaultSource, -1);
        EXPECT_EQ(r.RepeatCount, 1u);
        // One OR over the fields is zero only when each of them is zero.
        EXPECT_EQ(r.Reserved1 | r.Reserved2 | r.Reserved3 | r.Reserved4 | r.BlankPage, 0u);
    }
}

TEST_F(JobStreamTest, StagingBufferBoundaries)
{
    const Bytes filler(4000, 0x11);
    // The buffer holds 4096 bytes. A record that fits into the rest of it is staged and makes no
    // call; one that does not fit sends the staged bytes first and then goes out itself, past the
    // buffer, in pieces of at most 4096.
    struct Case {
        const char* behaviour;
        DWORD staged;  // bytes staged before
        DWORD length;  // of the next record
        std::vector<size_t> calls;  // WritePrinter calls it makes
        DWORD fillAfter;
    } const cases[] = {
        {"a record of exactly the bytes left is staged", 4000, 96, {}, 4096},
        {"one byte more flushes the staged bytes and goes out directly", 4000, 97, {4000, 97}, 0},
        {"a record into an empty buffer of its whole size is staged", 0, 4096, {}, 4096},
        {"a record larger than the buffer goes out in 4096-byte pieces", 0, 10000, {4096, 4096, 1808}, 0},
        {"staged bytes go out before the pieces", 100, 8192, {100, 4096, 4096}, 0},
        {"an empty record changes nothing", 4096, 0, {}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Starts each case with no recorded calls; InitJobOutput then empties the staging buffer
        // left full by the case before.
        spooler = FakeSpooler{};
        InitJobOutput(&output, reinterpret_cast<HANDLE>(1), FakeWritePrinter);
        Bytes before(c.staged, 0x22), record(c.length, 0x33);
        // Cases that start empty pass a length of 0 here, which has to succeed without a call.
        ASSERT_TRUE(StageOutput(&output, before.data(), c.staged));
        ASSERT_TRUE(StageOutput(&output, record.data(), c.length));
        std::vector<size_t> calls;
        for (const Bytes& b : spooler.calls)
            calls.push_back(b.size());
        // Compared before the flush below, which would add a call of its own for bytes still
        // staged.
        EXPECT_EQ(calls, c.calls);
        // Zero after a direct write shows that no tail is staged: the last 1808 bytes of a
        // 10000-byte record go out at once.
        EXPECT_EQ(output.Staging.Fill, c.fillAfter);
        ASSERT_TRUE(FlushOutput(&output));
        EXPECT_EQ(spooler.stream, Cat({before, record})) << "bytes keep their order";
    }
}

TEST_F(JobStreamTest, BandDataGoesOutBehindTheStagedRecords)
{
    std::mt19937 rng(5);
    // Random bytes hardly compress, so the band code of these 18000 bytes is far larger than the
    // staging buffer.
    Bytes raster(600 * 30);
    for (auto& b : raster)
        b = static_cast<uint8_t>(rng());
    BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];
    ASSERT_TRUE(WritePageStart(&output));
    ASSERT_EQ(CompressBand(&output, raster.data(), buffer, 600, 30), 30u);
    // Page start and the band header are staged, then flushed before the
    // payload, which does not fit.
    ASSERT_GE(spooler.calls.size(), 2u);
    // The page start and the band header, 4 bytes each. They must be written first, or the payload
    // would come ahead of its own header.
    EXPECT_EQ(spooler.calls[0].size(), 8u);
    for (size_t i = 1; i < spooler.calls.size(); ++i)
        EXPECT_LE(spooler.calls[i].size(), 4096u);
    WORD length;
    // The page start fills bytes 0 to 3 and the band's code bytes 4 and 5, so its length field
    // begins at byte 6.
    std::memcpy(&length, &spooler.stream[6], 2);
    // The length covers header and payload, so with the page start in front the stream must end
    // exactly with the band. Nothing of the payload is left staged.
    EXPECT_EQ(spooler.stream.size(), 4u + length);
}

TEST_F(JobStreamTest, PageHooksRunAroundPageRecords)
{
    // The hooks get a single pointer, HookOwner. This structure gives them both the output and the
    // spooler, so an event can note how far the stream had come when the hook ran.
    struct Log {
        JobOutput* output;
        FakeSpooler* spooler;
        std::vector<std::string> events;
    } log{&output, &spooler, {}};
    output.HookOwner = &log;
    output.OnPageStart = [](void* owner) {
        auto* l = static_cast<Log*>(owner);
        l->events.push_back("open, staged " + std::to_string(l->output->Staging.Fill));
    };
    output.OnPageEnd = [](void* owner) {
        auto* l = static_cast<Log*>(owner);
        l->events.push_back("close, written " + std::to_string(l->spooler->stream.size()));
    };
    const PageInfoValues info = {9, u"A4", 7};
    // These 100 bytes are all that is staged when the first hook runs. A count of 104 would mean
    // that the page start had been staged before the hook.
    ASSERT_TRUE(WritePageInfo(&output, &info));
    ASSERT_TRUE(WritePageStart(&output));
    ASSERT_TRUE(WritePageEnd(&output));
    // The trailer flushes, so the complete sheet can be compared below without a call to
    // FlushOutput. TRUE marks the sheet as aborted and gives the final bytes 1, 0.
    ASSERT_TRUE(WritePageTrailer(&output, TRUE));
    // The engine opens before the page start is staged, and closes after
    // the end-of-page mark went out, before the page end.
    EXPECT_EQ(log.events, (std::vector<std::string>{"open, staged 100", "close, written 110"}));
    // An aborted sheet: the mark directly follows the page start.
    Bytes tail(spooler.stream.begin() + 100, spooler.stream.end());
    EXPECT_EQ(Hex(tail), Hex(Cat({Le16(0xD0A1), Le16(4), Le16(0xC0A0), Le16(6), {0x40, 0x42}, Le16(0xD0A2), Le16(4),
                                  Le16(4), Le16(6), {1, 0}})));
}

// A null output turns the writers into successful calls that do nothing, and it does not count as
// failed.
TEST_F(JobStreamTest, NoOutputWritesNothing)
{
    const JobStartValues job = {1, 0, 1, FALSE, FALSE, FALSE, FALSE};
    BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];
    const BYTE row[4] = {1, 2, 3, 4};
    EXPECT_TRUE(WriteJobStart(nullptr, &job));
    EXPECT_TRUE(WritePageStart(nullptr));
    EXPECT_TRUE(WritePageEnd(nullptr));
    EXPECT_TRUE(WriteWhiteBand(nullptr, buffer, 4, 3));
    // Without an output no row is taken, so the result is 0 here although nothing went wrong. A
    // caller cannot tell this from a failure by the row count alone.
    EXPECT_EQ(CompressBand(nullptr, row, buffer, 4, 1), 0u);
    EXPECT_FALSE(JobOutputFailed(nullptr));
    EXPECT_TRUE(spooler.calls.empty());
}

// A two-sheet job with band data big enough for several calls.
void WriteTwoSheetJob(JobOutput* output, const Bytes& raster, std::vector<BOOL>* results)
{
    const JobStartValues job = {1, 0, 1, FALSE, FALSE, FALSE, FALSE};
    const PageInfoValues info = {9, u"A4", 7};
    // 600 bytes a row, 30 band rows and the 3 white rows.
    const PageSetupValues setup = {5100, 6600, 4799, 30, 0, 0, FALSE, 600, 31, 0, 0, 0};
    static BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];
    results->push_back(WriteJobStart(output, &job));
    for (int sheet = 0; sheet < 2; ++sheet) {
        results->push_back(WritePageInfo(output, &info));
        results->push_back(WritePageSetup(output, &setup));
        results->push_back(WritePageStart(output));
        // CompressBand returns a row count, so it is compared with the full band to give a yes or
        // no like the other writers.
        results->push_back(CompressBand(output, raster.data(), buffer, 600, 30) == 30);
        results->push_back(WriteWhiteBand(output, buffer, 600, 3));
        results->push_back(WritePageEnd(output));
        results->push_back(WritePageTrailer(output, FALSE));
    }
    results->push_back(WriteJobEnd(output));
    results->push_back(FlushOutput(output));
}

// Writes the job once without trouble, then again for each kind of trouble on each call. Whatever
// call is hit, the output must either recover completely or leave a stream that the reader
// refuses.
TEST_F(JobStreamTest, FailedWritesNeverLeaveACompleteLookingJob)
{
    std::mt19937 rng(840);
    Bytes raster(600 * 30);
    for (auto& b : raster)
        b = static_cast<uint8_t>(rng());
    std::vector<BOOL> results;
    WriteTwoSheetJob(&output, raster, &results);
    const Bytes healthy = spooler.stream;
    const size_t callCount = spooler.calls.size();
    // Makes sure that there are enough calls for the trouble to fall in different places of the
    // job.
    ASSERT_GE(callCount, 8u);
    JobStreamError healthyError;
    // The healthy stream has to be readable, or the refusals expected below would prove nothing.
    ASSERT_TRUE(ReadJobStream(healthy.data(), healthy.size(), nullptr, nullptr, &healthyError)) << healthyError.Message;

    const struct {
        const char* behaviour;
        Trouble trouble;
    } kinds[] = {
        {"a failed call", FAIL},
        {"a short call", SHORT},
        {"a call that writes nothing", NOTHING_WRITTEN},
    };
    for (const auto& kind : kinds) {
        for (size_t n = 1; n <= callCount; ++n) {
            SCOPED_TRACE(std::string(kind.behaviour) + " on call " + std::to_string(n));
            spooler = FakeSpooler{};
            spooler.trouble = kind.trouble;
            spooler.troubleCall = n;
            // Clears the failure kept from the run before; otherwise the next run would write
            // nothing at all.
            InitJobOutput(&output, reinterpret_cast<HANDLE>(1), FakeWritePrinter);
            results.clear();
            WriteTwoSheetJob(&output, raster, &results);
            if (kind.trouble == SHORT) {
                // The rest of a short write goes out in the next call.
                EXPECT_EQ(spooler.stream, healthy);
                EXPECT_FALSE(JobOutputFailed(&output));
                // Only one call is cut short, so exactly one more is needed for its remaining
                // bytes.
                EXPECT_EQ(spooler.calls.size(), callCount + 1);
                continue;
            }
            // Nothing is written after the failing call, the writers report
            // it from then on, and the job is not complete.
            EXPECT_EQ(spooler.calls.size(), n);
            EXPECT_TRUE(JobOutputFailed(&output));
            // The code is still there after the later writers have run: the spooler's own code for
            // a failed call, and ERROR_WRITE_FAULT for a call that succeeded without writing.
            EXPECT_EQ(GetLastError(), kind.trouble == FAIL ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            EXPECT_FALSE(results.back());
            EXPECT_LT(spooler.stream.size(), healthy.size());
            // What reached the file is the beginning of the healthy stream, with no gap and no
            // bytes out of order.
            EXPECT_TRUE(std::equal(spooler.stream.begin(), spooler.stream.end(), healthy.begin()));
            JobStreamError error;
            // This also holds for the last call, the 4-byte job end. A failure there leaves one
            // byte of it in the stream, or none when nothing is written, and the reader still
            // refuses the job.
            EXPECT_FALSE(ReadJobStream(spooler.stream.data(), spooler.stream.size(), nullptr, nullptr, &error));
        }
    }
}

TEST_F(JobStreamTest, ARowTooLongForTheBufferFailsTheOutput)
{
    // Rows this long only come from papers the devmode checks refuse; the
    // band must not overrun the buffer nor leave a gap in the stream.
    const DWORD width = 40000;
    Bytes raster(width * 2);
    // Neighbouring bytes differ, so the rows offer no runs of equal bytes that could make their
    // code short.
    for (size_t i = 0; i < raster.size(); ++i)
        raster[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];
    // No rows are reported as taken, and the output keeps the failure for the calls that follow.
    EXPECT_EQ(CompressBand(&output, raster.data(), buffer, width, 2), 0u);
    EXPECT_TRUE(JobOutputFailed(&output));
    EXPECT_FALSE(WritePageEnd(&output));
    // Neither the band nor the page end after it reached the spooler, not even a band header
    // without its data.
    EXPECT_TRUE(spooler.calls.empty());
}

}  // namespace
