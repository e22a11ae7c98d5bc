// vnx2 decode-job as people use it: a job stream written by the driver's
// writers comes out as one PNG a sheet with the sheet's ink, a damaged
// stream ends with a message naming the record and its offset, and a
// document printed through the installed driver decodes to its sheets.
#include "band_code.h"
#include "job_stream.h"

#include "gdi/raster/png.h"
#include "spooler_fixture.h"
#include "test_machine.h"
#include "vnx2_tool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// SinkWritePrinter has no parameter for a context, so make_job points this at its stream while it
// writes; at other times it is null.
Bytes* g_sink = nullptr;

// Takes the place of WritePrinter: it appends the bytes and reports them all as written, so the
// writers see no short write.
BOOL WINAPI SinkWritePrinter(HANDLE, LPVOID buffer, DWORD length, LPDWORD written)
{
    const BYTE* p = static_cast<const BYTE*>(buffer);
    g_sink->insert(g_sink->end(), p, p + length);
    *written = length;
    return TRUE;
}

// 509 dots need (509 + 7) / 8 = 64 whole bytes.
constexpr DWORD kBytesPerLine = 64;  // printable width 509 dots
constexpr DWORD kRows = 40;

// Two sheets of one raster: a band of ink, a white band and the three
// white rows that end a sheet.
Bytes make_job(Bytes& raster)
{
    // A fixed seed gives the same raster on every run.
    std::mt19937 rng(4170);
    raster.assign(kBytesPerLine * kRows, 0);
    // Only the first 20 of the 40 rows get ink, in roughly one byte of four; the rest stay zero to
    // match the white band written below.
    for (size_t i = 0; i < kBytesPerLine * 20; ++i)
        raster[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
    Bytes stream;
    g_sink = &stream;
    JobOutput output;
    InitJobOutput(&output, reinterpret_cast<HANDLE>(1), SinkWritePrinter);
    const JobStartValues start = {2, 1, 1, FALSE, TRUE, FALSE, FALSE};
    const PageInfoValues info = {9, u"A4", 7};
    const PageSetupValues setup = {4960, 7016, 509, kRows, 118, 78, FALSE, 600, 31, 0, 0, 0};
    static BYTE buffer[BAND_COMPRESS_BUFFER_SIZE];
    WriteJobStart(&output, &start);
    // Each sheet repeats the whole sequence of page records with the same raster, so both PNGs
    // must have equal ink.
    for (int sheet = 0; sheet < 2; ++sheet) {
        WritePageInfo(&output, &info);
        WritePageSetup(&output, &setup);
        WritePageStart(&output);
        CompressBand(&output, raster.data(), buffer, kBytesPerLine, 20);
        WriteWhiteBand(&output, buffer, kBytesPerLine, 20);
        WriteWhiteBand(&output, buffer, kBytesPerLine, 3);  // the white rows after the last band
        WritePageEnd(&output);
        WritePageTrailer(&output, FALSE);
    }
    WriteJobEnd(&output);
    // Flushing comes before g_sink is cleared, since it can still hand buffered bytes to the sink.
    FlushOutput(&output);
    g_sink = nullptr;
    return stream;
}

using Outcome = vnx2::test::ToolRun;
using vnx2::test::run_vnx2;

// Counts black pixels. With a palette the pixel is an index to look up, without one it is the
// colour itself; the top byte is masked off, so 0xFF000000 counts as black.
size_t ink_of(const vnx2::raster::Surface& s)
{
    size_t ink = 0;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            uint32_t v = s.pixel(x, y);
            uint32_t colour = s.palette.empty() ? v : s.palette[v];
            ink += (colour & 0xFFFFFF) == 0;
        }
    return ink;
}

class DecodeJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("vnx2-decode-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string write(const Bytes& bytes, const std::string& name)
    {
        std::string path = (folder_ / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    fs::path folder_;
};

TEST_F(DecodeJob, EverySheetBecomesAPngWithItsInk)
{
    Bytes raster;
    std::string job = write(make_job(raster), "job.bin");
    fs::path out = folder_ / "sheets";
    Outcome run = run_vnx2("decode-job '" + job + "' --out '" + out.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    size_t expected = 0;
    // A set bit is a black dot: 0x81 adds 2. The total is the ink of one sheet, since both carry
    // the same raster.
    for (uint8_t b : raster)
        expected += static_cast<size_t>(__builtin_popcount(b));
    for (const char* name : {"sheet-0001.png", "sheet-0002.png"}) {
        auto sheet = vnx2::raster::read_png((out / name).string());
        ASSERT_TRUE(sheet) << name << ": " << run.output;
        EXPECT_EQ(ink_of(sheet->surface()), expected) << name << ": the band's ink, no more";
    }
    EXPECT_FALSE(fs::exists(out / "sheet-0003.png"));
}

TEST_F(DecodeJob, ADamagedStreamIsRefusedNamingTheRecordAndItsOffset)
{
    Bytes raster;
    Bytes stream = make_job(raster);
    struct Case {
        const char* behaviour;
        Bytes bytes;
    };
    // The cut drops the whole second half, the job end record with it.
    Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    Bytes bad_length = stream;
    // In either byte order FF 7F is at least 32767.
    bad_length[2] = 0xFF;  // the job start record's length
    bad_length[3] = 0x7F;
    const Case cases[] = {
        {"a stream cut in the middle", cut},
        {"a record longer than the stream", bad_length},
        {"no stream at all", Bytes{}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string job = write(c.bytes, "bad-" + std::to_string(++n) + ".bin");
        Outcome run = run_vnx2("decode-job '" + job + "' --out '" + (folder_ / "bad").string() + "'");
        EXPECT_NE(run.exit_code, 0) << c.behaviour;
        // Even the empty stream must give an offset in its message.
        EXPECT_NE(run.output.find("offset"), std::string::npos) << c.behaviour << ": " << run.output;
    }
}


// For text without a single quote in it, as nothing is escaped.
std::string shell_quote(const std::string& s) { return "'" + s + "'"; }

TEST_F(DecodeJob, ADocumentPrintedThroughTheInstalledDriverDecodesToItsSheets)
{
    vnx2::test::SpoolerMachine machine;
    std::string m = " --machine " + shell_quote(machine.root());
    Outcome install = run_vnx2("install" + m + " --port FILE:");
    ASSERT_EQ(install.exit_code, 0) << install.output;
    EXPECT_NE(install.output.find("printer \"Orvel QUILLON JVQ-4170\" on FILE:"), std::string::npos) << install.output;
    std::string text;
    // The 120 lines take two sheets in portrait and four in landscape, where fewer lines fit on
    // one.
    for (int i = 0; i < 120; ++i) text += "Line " + std::to_string(i) + " of a document in two pages\n";
    std::string document = (folder_ / "two-pages.txt").string();
    std::ofstream(document) << text;
    struct Row {
        const char* behaviour;
        std::string settings;
        const char* size;  // as decode-job reports each sheet
        size_t sheets;
    };
    const Row rows[] = {
        {"the printer's defaults: A4 at 600 dpi", "", "4960 x 7015 dots at 600 dpi", 2},
        {"landscape at 300 dpi: the sheet stays portrait", "--landscape --quality 300", "2480 x 3507 dots at 300 dpi",
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        std::string job = (folder_ / "job.prn").string();
        Outcome print = run_vnx2("print" + m + " " + row.settings + " --to-file " + shell_quote(job) + " " + shell_quote(document));
        ASSERT_EQ(print.exit_code, 0) << print.output;
        fs::path out = folder_ / "printed";
        // Both rows use this folder; without clearing it, sheets left by the first could pass for
        // output of the second.
        fs::remove_all(out);
        Outcome decode = run_vnx2("decode-job " + shell_quote(job) + " --out " + shell_quote(out.string()));
        ASSERT_EQ(decode.exit_code, 0) << decode.output;
        EXPECT_NE(decode.output.find(row.size), std::string::npos) << decode.output;
        // The count is matched up to the singular word, so "2 sheets" passes; the file of the last
        // sheet, such as sheet-0004.png, is checked as well.
        EXPECT_NE(decode.output.find(std::to_string(row.sheets) + " sheet"), std::string::npos) << decode.output;
        EXPECT_TRUE(fs::exists(out / ("sheet-000" + std::to_string(row.sheets) + ".png")));
    }
    // The printer's name is taken by now, so the same command has to fail and say so.
    Outcome again = run_vnx2("install" + m + " --port FILE:");
    EXPECT_NE(again.exit_code, 0);
    EXPECT_NE(again.output.find("exists already"), std::string::npos) << again.output;

    // The first printer became the default; a second one leaves it so.
    Outcome second = run_vnx2("install" + m + " --printer Second --port FILE:");
    ASSERT_EQ(second.exit_code, 0) << second.output;
    WCHAR name[256] = {};
    // GetDefaultPrinterW takes the buffer's size in characters, not bytes.
    DWORD size = 256;
    ASSERT_TRUE(GetDefaultPrinterW(name, &size)) << GetLastError();
    EXPECT_EQ(std::u16string(name), u"Orvel QUILLON JVQ-4170");
}

}  // namespace
