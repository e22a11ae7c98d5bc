// The language monitor's splitter: a job stream handed over in chunks of
// any size gives the same job-start record, sheets and job end, and
// malformed streams are refused where they go wrong.
#include "job_stream_splitter.h"

#include "job_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vnx2::langmon::JobStreamSink;
using vnx2::langmon::JobStreamSplitter;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a 4-byte header, code then length, both low byte first, followed by the payload. The
// length includes the header: a payload of 300 gives 304 (0x0130), stored as 30 01. It has 16
// bits, so a payload above 65531 would not fit.
Bytes record(WORD code, size_t payload, uint8_t fill = 0x5A)
{
    size_t length = 4 + payload;
    Bytes r = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(length),
               static_cast<uint8_t>(length >> 8)};
    r.insert(r.end(), payload, fill);
    return r;
}

void append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// The records add up to 100 + 38 + 4 + 304 + 6 + 4 + 6 = 462 bytes. The mark fills the payloads,
// apart from the trailer's, so that two sheets can be told apart.
Bytes sheet(uint8_t mark)
{
    Bytes s;
    append(s, record(JOBREC_PAGE_INFO, 96, mark));
    append(s, record(JOBREC_PAGE_SETUP, 34, mark));
    append(s, record(JOBREC_PAGE_START, 0));
    append(s, record(JOBREC_BAND_DATA, 300, mark));
    append(s, record(JOBREC_BAND_DATA, 2, mark));
    append(s, record(JOBREC_PAGE_END, 0));
    append(s, record(JOBREC_PAGE_TRAILER, 2, 0));
    return s;
}

// Keeps copies of what the splitter delivers. A sheet is stored before the stop is decided, so the
// sheet that stops the splitter is counted too. With stop_at_sheet at -1 no count can match and
// the sink goes on.
struct Collected : JobStreamSink {
    std::vector<Bytes> starts, sheets;
    int ends = 0;
    int stop_at_sheet = -1;
    bool job_start(const uint8_t* r, size_t n) override
    {
        starts.emplace_back(r, r + n);
        return true;
    }
    bool sheet(std::vector<uint8_t>& bytes) override
    {
        sheets.push_back(bytes);
        return static_cast<int>(sheets.size()) != stop_at_sheet;
    }
    bool job_end() override
    {
        ++ends;
        return true;
    }
};

const Bytes kZeroWord = {0, 0};

// One zero word follows the first sheet and two follow the second, so both a single one and a run
// must be skipped. The whole stream is 24 + 462 + 2 + 462 + 4 + 4 = 958 bytes.
Bytes whole_job()
{
    Bytes job;
    append(job, record(JOBREC_JOB_START, 20, 1));
    append(job, sheet(0x11));
    append(job, kZeroWord);
    append(job, sheet(0x22));
    append(job, kZeroWord);
    append(job, kZeroWord);
    append(job, record(JOBREC_JOB_END, 0));
    return job;
}

TEST(JobStreamSplitter, AnyChunkingGivesTheSameRecordsAndSheets)
{
    const Bytes job = whole_job();
    // Chunks of 1 to 3 bytes cut through the 4-byte headers, 333 cuts the 958 bytes into 333, 333
    // and 292, and the last size hands over everything at once.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}, size_t{333}, job.size()}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        JobStreamSplitter splitter;
        Collected got;
        for (size_t at = 0; at < job.size(); at += chunk)
            ASSERT_EQ(splitter.feed(job.data() + at, std::min(chunk, job.size() - at), got),
                      JobStreamSplitter::Result::Ok)
                << splitter.error();
        ASSERT_EQ(got.starts.size(), 1u);
        EXPECT_EQ(got.starts[0], record(JOBREC_JOB_START, 20, 1));
        ASSERT_EQ(got.sheets.size(), 2u);
        EXPECT_EQ(got.sheets[0], sheet(0x11)) << "a sheet runs from its page information to its trailer";
        EXPECT_EQ(got.sheets[1], sheet(0x22)) << "zero words between records are not part of a sheet";
        EXPECT_EQ(got.ends, 1);
        EXPECT_FALSE(splitter.inside_record());
    }
}

TEST(JobStreamSplitter, MalformedStreamsAreRefusedWhereTheyGoWrong)
{
    auto with = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) append(b, p);
        return b;
    };
    const Bytes start = record(JOBREC_JOB_START, 20);
    Bytes odd = record(JOBREC_BAND_DATA, 4);
    // Changes the low byte of the length from 8 to 7, while all 8 bytes stay in the stream.
    odd[2] = 7;
    Bytes short_header = record(JOBREC_PAGE_SETUP, 0);
    short_header[2] = 2;
    Bytes half_sheet = sheet(1);
    // The 6 bytes cut off are exactly the trailer record, so the stream stops at a record border
    // with the sheet still open.
    half_sheet.resize(half_sheet.size() - 6);
    struct Case {
        const char* name;
        Bytes stream;
        size_t good_sheets;
        const char* says;
    };
    const Case cases[] = {
        {"an unknown record", with({start, record(0x1234, 8)}), 0, "unknown record 0x1234"},
        {"band data outside a sheet", with({start, record(JOBREC_BAND_DATA, 8)}), 0, "outside a sheet"},
        {"an odd record length", with({start, half_sheet, odd}), 0, "length 7"},
        {"a length below the header", with({start, short_header}), 0, "length 2"},
        {"a job start inside a sheet", with({start, half_sheet, start}), 0, "inside a sheet"},
        {"a sheet inside a sheet", with({start, sheet(1), half_sheet, sheet(2)}), 1, "inside the sheet before"},
        {"a job record too long", with({record(JOBREC_JOB_START, 2000)}), 0, "job record of 2004 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobStreamSplitter splitter;
        Collected got;
        EXPECT_EQ(splitter.feed(c.stream.data(), c.stream.size(), got), JobStreamSplitter::Result::BadData);
        EXPECT_NE(splitter.error().find(c.says), std::string::npos) << splitter.error();
        EXPECT_EQ(got.sheets.size(), c.good_sheets) << "the sheets before the fault were whole";
        // A well-formed sheet is offered after the refusal to show that the error state lasts and
        // that the sink receives nothing further.
        const Bytes more = sheet(9);
        EXPECT_EQ(splitter.feed(more.data(), more.size(), got), JobStreamSplitter::Result::BadData)
            << "nothing is taken after a fault";
        EXPECT_EQ(got.sheets.size(), c.good_sheets);
    }
}

TEST(JobStreamSplitter, ASinkThatStopsStopsTheSplitterAndResetStartsAfresh)
{
    const Bytes job = whole_job();
    JobStreamSplitter splitter;
    Collected got;
    got.stop_at_sheet = 1;
    EXPECT_EQ(splitter.feed(job.data(), job.size(), got), JobStreamSplitter::Result::Stopped);
    EXPECT_EQ(got.sheets.size(), 1u);

    // 40 bytes are the 24 of the job start and 16 of the sheet's first record, which is 100 long.
    // No sheet is completed, so the old sink's stop setting is not reached.
    Bytes cut(job.begin(), job.begin() + 40);
    splitter.reset();
    EXPECT_EQ(splitter.feed(cut.data(), cut.size(), got), JobStreamSplitter::Result::Ok);
    EXPECT_TRUE(splitter.inside_record()) << "a stream cut inside a sheet is seen";
    splitter.reset();
    EXPECT_FALSE(splitter.inside_record());
    // A new sink starts its sheet count at zero and has no stop set, so the full job can run
    // through both sheets.
    Collected again;
    EXPECT_EQ(splitter.feed(job.data(), job.size(), again), JobStreamSplitter::Result::Ok);
    EXPECT_EQ(again.sheets.size(), 2u);
}

}  // namespace
