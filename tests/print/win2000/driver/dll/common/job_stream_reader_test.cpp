// Job stream reader: a job written by the writers reads back to its rows,
// and every kind of wrong record is named with its offset.
#include "job_stream.h"

#include "band_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// MakeJob points this at the job it is building and clears it before returning, so
// SinkWritePrinter works only while MakeJob runs; a write at another time would go through a null
// pointer.
Bytes* g_sink = nullptr;

// Accepts the whole buffer at once and reports the full length, so the writers meet neither an
// error nor a short write while the sample job is made.
BOOL WINAPI SinkWritePrinter(HANDLE, LPVOID buffer, DWORD length, LPDWORD written)
{
    const BYTE* p = static_cast<const BYTE*>(buffer);
    g_sink->insert(g_sink->end(), p, p + length);
    *written = length;
    return TRUE;
}

// The setup value 509 is the index of the last dot, so a row has 510 dots. That is 63.75 bytes,
// rounded up to 64, which is already a multiple of four.
constexpr DWORD kBytesPerLine = 64;  // printable width 509 dots
// The page setup turns this into 43 lines, because three white rows follow the bands of a sheet.
constexpr DWORD kBandRows = 40;

// The vectors offsets and codes run in parallel and describe the undamaged stream. The damage
// cases keep using them after they have changed their own copy of the bytes.
struct Job {
    Bytes stream;
    Bytes raster;                 // the sheet's band rows
    std::vector<size_t> offsets;  // of every record, in order
    std::vector<WORD> codes;
};

// Two sheets of the same raster (two bands of 20 rows, the second white),
// a second job start between them, and an aborted third sheet.
Job MakeJob()
{
    Job job;
    // The fixed seed makes each call build the same bytes, so the damage cases all start from an
    // identical job.
    std::mt19937 rng(1106);
    // Clearing the whole sheet leaves rows 20 to 39 white, which is what the first WriteWhiteBand
    // call below puts into the stream for them.
    job.raster.assign(kBytesPerLine * kBandRows, 0);
    // About one byte in four gets a random value and the others stay zero, so the compressor meets
    // both zero runs and changing data.
    for (size_t i = 0; i < kBytesPerLine * 20; ++i)
        job.raster[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
    g_sink = &job.stream;
    JobOutput output;
    InitJobOutput(&output, reinterpret_cast<HANDLE>(1), SinkWritePrinter);
    const JobStartValues start = {2, 1, 1, FALSE, TRUE, FALSE, FALSE};
    const PageInfoValues info = {9, u"A4", 7};
    const PageSetupValues setup = {4960, 7016, 509, kBandRows, 118, 78, FALSE, 600, 31, 0, 0, 0};
    static BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];
    WriteJobStart(&output, &start);
    // The damage cases rely on this order of records: 0 job start, 1 page information, 2 page
    // setup, 3 page start, 4 compressed band, 5 and 6 white bands, 7 end-of-page mark, 8 page end,
    // 9 page trailer. A write added or removed here shifts those indexes.
    for (int sheet = 0; sheet < 3; ++sheet) {
        if (sheet == 1)
            WriteJobStart(&output, &start);
        WritePageInfo(&output, &info);
        WritePageSetup(&output, &setup);
        WritePageStart(&output);
        // The third sheet gets no rows, which agrees with the aborted flag its trailer carries;
        // the reader refuses a sheet where the two disagree.
        if (sheet < 2) {
            CompressBand(&output, job.raster.data(), buffer, kBytesPerLine, 20);
            WriteWhiteBand(&output, buffer, kBytesPerLine, 20);
            // These rows complete the sheet: 20 + 20 + 3 = 43, the number the reader wants to have
            // seen when it reaches the end-of-page mark.
            WriteWhiteBand(&output, buffer, kBytesPerLine, 3);
        }
        // One call gives two records, the end-of-page mark and then the page end.
        WritePageEnd(&output);
        WritePageTrailer(&output, sheet == 2);
    }
    WriteJobEnd(&output);
    // The job end is still in the staging buffer at this point; without the flush the stream would
    // lack its last record.
    FlushOutput(&output);
    g_sink = nullptr;
    // The stored length counts the 4 header bytes too, so adding it to the record's offset leads
    // straight to the next header.
    for (size_t at = 0; at < job.stream.size();) {
        WORD code, length;
        std::memcpy(&code, &job.stream[at], 2);
        std::memcpy(&length, &job.stream[at + 2], 2);
        job.offsets.push_back(at);
        job.codes.push_back(code);
        at += length;
    }
    return job;
}

// The index of the n-th record of `code`.
size_t Nth(const Job& job, WORD code, int n = 0)
{
    // The test on the code comes first, so n counts down only on matching records. With n = 2 the
    // page trailer of the third sheet is found.
    for (size_t i = 0; i < job.codes.size(); ++i)
        if (job.codes[i] == code && n-- == 0)
            return i;
    // ADD_FAILURE marks the test as failed but lets it run on, so a usable index still has to be
    // returned.
    ADD_FAILURE() << "no such record";
    return 0;
}

struct Seen {
    int jobStarts = 0;
    std::vector<Bytes> sheets;
    std::vector<BOOL> aborted;
};

// Context is null in this template. A test copies it and sets Context to its own Seen before
// reading, because the callbacks cast the pointer and use it without a check.
const JobStreamVisitor kVisitor = {
    nullptr,
    [](void* c, const JobStartRecord*, size_t) {
        ++static_cast<Seen*>(c)->jobStarts;
        return TRUE;
    },
    [](void* c, const JobSheetInfo*) {
        // A sheet gets its empty row buffer as soon as it begins and the row callback appends to
        // the last one. An aborted sheet therefore still leaves an entry, with no rows in it.
        static_cast<Seen*>(c)->sheets.emplace_back();
        return TRUE;
    },
    [](void* c, const JobSheetInfo* sheet, DWORD, const BYTE* bytes) {
        Bytes& rows = static_cast<Seen*>(c)->sheets.back();
        // The callback gets one decoded row without a length; the length comes from the sheet's
        // page setup.
        rows.insert(rows.end(), bytes, bytes + sheet->Setup.BytesPerLine);
        return TRUE;
    },
    [](void* c, const JobSheetInfo* sheet) {
        static_cast<Seen*>(c)->aborted.push_back(sheet->Aborted);
        return TRUE;
    },
};

TEST(JobStreamReader, AWrittenJobReadsBackToItsRows)
{
    Job job = MakeJob();
    Seen seen;
    JobStreamVisitor visitor = kVisitor;
    visitor.Context = &seen;
    JobStreamSummary summary;
    JobStreamError error;
    ASSERT_TRUE(ReadJobStream(job.stream.data(), job.stream.size(), &visitor, &summary, &error)) << error.Message;
    EXPECT_EQ(summary.JobStarts, 2u);
    EXPECT_EQ(summary.Sheets, 3u);
    EXPECT_EQ(summary.AbortedSheets, 1u);
    EXPECT_EQ(seen.jobStarts, 2);
    // The raster holds the 40 band rows; the three white rows at the foot of the sheet are added
    // as zeros.
    Bytes expected = job.raster;
    expected.resize(expected.size() + 3 * kBytesPerLine, 0);
    ASSERT_EQ(seen.sheets.size(), 3u);
    EXPECT_EQ(seen.sheets[0], expected);
    EXPECT_EQ(seen.sheets[1], expected);
    EXPECT_TRUE(seen.sheets[2].empty()) << "an aborted sheet has no rows";
    EXPECT_EQ(seen.aborted, (std::vector<BOOL>{FALSE, FALSE, TRUE}));
}

// One way to spoil the job. The function change edits a copy of the stream, and offset then works
// out the expected error position from the intact job's offsets and the spoiled bytes.
struct Damage {
    const char* behaviour;
    std::function<void(Job&, Bytes&)> change;
    const char* message;  // part of the error message
    std::function<size_t(const Job&, const Bytes&)> offset;
};

// Stores the low byte first, the order in which the records hold their 16-bit fields.
void Put16(Bytes& b, size_t at, unsigned v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

size_t RecordAt(const Job& job, size_t index)
{
    return job.offsets[index];
}

TEST(JobStreamReader, WrongRecordsAreNamedWithTheirOffset)
{
    // Positions are counted from the start of a record: code at 0 and length at 2 in each header,
    // Magic at 4 and Flags at 20 in the job start, PaperName at 8 and RepeatCount at 84 in the
    // page information, ModelCode at 6 and BytesPerLine at 30 in the page setup.
    const Damage cases[] = {
        {"a wrong magic", [](Job&, Bytes& s) { s[4] ^= 1; }, "job-start record: Magic",
         [](const Job&, const Bytes&) { return size_t{0}; }},
        {"a job start of the wrong length", [](Job&, Bytes& s) { Put16(s, 2, 22); },
         "job-start record: length 22, expected 24", [](const Job&, const Bytes&) { return size_t{0}; }},
        {"unknown job-start flags", [](Job&, Bytes& s) { s[20] = 0x21; }, "Flags",
         [](const Job&, const Bytes&) { return size_t{0}; }},
        {"a stream that does not begin with a job start", [](Job&, Bytes& s) { Put16(s, 0, 2); },
         "must begin with a job-start", [](const Job&, const Bytes&) { return size_t{0}; }},
        {"an unknown record code",
         [](Job& j, Bytes& s) { Put16(s, RecordAt(j, 1), 0x1234); }, "record of code 0x1234: unknown",
         [](const Job& j, const Bytes&) { return RecordAt(j, 1); }},
        {"an odd record length",
         [](Job& j, Bytes& s) { Put16(s, RecordAt(j, 1) + 2, 101); }, "not an even length",
         [](const Job& j, const Bytes&) { return RecordAt(j, 1); }},
        {"a paper name without terminator",
         [](Job& j, Bytes& s) {
             // Overwrites all 32 characters of the 64-byte field, so no zero is left inside it.
             for (size_t i = 0; i < 64; i += 2)
                 Put16(s, RecordAt(j, 1) + 8 + i, 'X');
         },
         "page-information record of sheet 1: PaperName has no terminator",
         [](const Job& j, const Bytes&) { return RecordAt(j, 1); }},
        {"a repeat count other than 1", [](Job& j, Bytes& s) { s[RecordAt(j, 1) + 84] = 2; }, "RepeatCount 2",
         [](const Job& j, const Bytes&) { return RecordAt(j, 1); }},
        {"a wrong model code", [](Job& j, Bytes& s) { Put16(s, RecordAt(j, 2) + 6, 1021); },
         "page-setup record of sheet 1: ModelCode 1021, expected 1020",
         [](const Job& j, const Bytes&) { return RecordAt(j, 2); }},
        {"a row length that is not a multiple of four", [](Job& j, Bytes& s) { Put16(s, RecordAt(j, 2) + 30, 66); },
         "BytesPerLine 66", [](const Job& j, const Bytes&) { return RecordAt(j, 2); }},
        {"a page start missing", [](Job& j, Bytes& s) { Put16(s, RecordAt(j, 3), JOBREC_PAGE_END); },
         "expected the page-start record", [](const Job& j, const Bytes&) { return RecordAt(j, 3); }},
        {"band code without its leading @", [](Job& j, Bytes& s) { s[RecordAt(j, 4) + 4] = 0x41; },
         "band data record of sheet 1: band code starts with 0x41",
         [](const Job& j, const Bytes&) { return RecordAt(j, 4); }},
        {"band code running past the row end",
         [](Job& j, Bytes& s) {
             // The first code of the sheet becomes 255 literals of a 64-byte row.
             s[RecordAt(j, 4) + 5] = 0xBF;
             s[RecordAt(j, 4) + 6] = 0xF8;
         },
         "code byte 5 of the record: code runs past the end of the row (row 0)",
         [](const Job& j, const Bytes&) { return RecordAt(j, 4); }},
        {"a band lost before the end-of-page mark",
         [](Job& j, Bytes& s) {
             // Removing the 20-row white band leaves 20 + 3 = 23 rows. The length has to be read
             // before the bytes go. The mark then lies earlier by the size of the removed record,
             // which the expected offset subtracts.
             size_t at = RecordAt(j, 5);
             WORD length;
             std::memcpy(&length, &s[at + 2], 2);
             s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + length));
         },
         "end-of-page mark after 23 of the sheet's 43 rows",
         [](const Job& j, const Bytes&) { return RecordAt(j, 7) - (RecordAt(j, 6) - RecordAt(j, 5)); }},
        {"a page end without the end-of-page mark",
         [](Job& j, Bytes& s) {
             // The mark takes 6 bytes, a 4-byte header and 2 bytes of band code. Once it is gone,
             // the page end sits at the mark's old offset.
             size_t at = RecordAt(j, 7);
             s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + 6));
         },
         "page end without the end-of-page mark", [](const Job& j, const Bytes&) { return RecordAt(j, 7); }},
        {"an aborted sheet that carries band data",
         [](Job& j, Bytes& s) { s[RecordAt(j, Nth(j, JOBREC_PAGE_TRAILER)) + 4] = 1; },
         "page-trailer record of sheet 1: an aborted sheet carries band data",
         [](const Job& j, const Bytes&) { return RecordAt(j, Nth(j, JOBREC_PAGE_TRAILER)); }},
        {"a sheet without band data that is not marked aborted",
         [](Job& j, Bytes& s) { s[RecordAt(j, Nth(j, JOBREC_PAGE_TRAILER, 2)) + 4] = 0; },
         "sheet 3: a sheet without band data is not marked aborted",
         [](const Job& j, const Bytes&) { return RecordAt(j, Nth(j, JOBREC_PAGE_TRAILER, 2)); }},
        {"a stream cut inside a sheet",
         [](Job& j, Bytes& s) { s.resize(RecordAt(j, Nth(j, JOBREC_PAGE_END))); },
         "the stream ends inside a sheet (sheet 1)", [](const Job&, const Bytes& s) { return s.size(); }},
        {"a stream cut inside a record header", [](Job&, Bytes& s) { s.erase(s.end() - 2, s.end()); },
         "record header cut off", [](const Job&, const Bytes& s) { return s.size() - 2; }},
        {"a record longer than the rest of the stream", [](Job& j, Bytes& s) { Put16(s, s.size() - 2, 8); },
         "runs past the end of the stream", [](const Job&, const Bytes& s) { return s.size() - 4; }},
        {"a stream without its job end", [](Job&, Bytes& s) { s.erase(s.end() - 4, s.end()); },
         "ends without a job-end record", [](const Job&, const Bytes& s) { return s.size(); }},
        {"records behind the job end",
         [](Job& j, Bytes& s) { s.insert(s.end(), {3, 0, 4, 0}); }, "behind the job-end record",
         [](const Job&, const Bytes& s) { return s.size() - 4; }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.behaviour);
        Job job = MakeJob();
        Bytes stream = job.stream;
        d.change(job, stream);
        JobStreamError error;
        // Neither a visitor nor a summary is passed, so the checks have to work for a caller that
        // only wants the error.
        EXPECT_FALSE(ReadJobStream(stream.data(), stream.size(), nullptr, nullptr, &error));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_NE(std::string(error.Message).find(d.message), std::string::npos) << error.Message;
        EXPECT_EQ(error.Offset, d.offset(job, stream)) << error.Message;
        // A find result of 0 means the message starts with the offset, in decimal.
        EXPECT_EQ(std::string(error.Message).find("offset " + std::to_string(error.Offset)), 0u) << error.Message;
    }
}

TEST(JobStreamReader, ZeroWordsBetweenRecordsAreSkipped)
{
    Job job = MakeJob();
    Bytes stream;
    for (size_t i = 0; i < job.offsets.size(); ++i) {
        stream.insert(stream.end(), {0, 0});
        // The last record has no successor, so it ends where the stream ends.
        size_t end = i + 1 < job.offsets.size() ? job.offsets[i + 1] : job.stream.size();
        stream.insert(stream.end(), job.stream.begin() + static_cast<long>(job.offsets[i]),
                      job.stream.begin() + static_cast<long>(end));
    }
    // Zero words are accepted behind the job end as well, whereas a further record there is an
    // error.
    stream.insert(stream.end(), {0, 0, 0, 0});
    JobStreamError error;
    JobStreamSummary summary;
    EXPECT_TRUE(ReadJobStream(stream.data(), stream.size(), nullptr, &summary, &error)) << error.Message;
    EXPECT_EQ(summary.Sheets, 3u);
}

TEST(JobStreamReader, AVisitorCanStopTheReader)
{
    Job job = MakeJob();
    JobStreamVisitor visitor = kVisitor;
    Seen seen;
    visitor.Context = &seen;
    // Rows 0 to 4 are accepted and row 5 is the first to be refused.
    visitor.OnSheetRow = [](void*, const JobSheetInfo*, DWORD row, const BYTE*) { return row < 5 ? TRUE : FALSE; };
    JobStreamError error;
    EXPECT_FALSE(ReadJobStream(job.stream.data(), job.stream.size(), &visitor, nullptr, &error));
    EXPECT_NE(std::string(error.Message).find("stopped by the reader"), std::string::npos) << error.Message;
    // Row 5 belongs to the first band, record 4, which covers rows 0 to 19. The error names the
    // start of that record, not a place inside it.
    EXPECT_EQ(error.Offset, job.offsets[4]);
}

}  // namespace
