// vnx2 render and vnx2 print, run as a person runs them: each sample drawn
// to a PNG with ink where its content lies, and documents printed through
// the page test driver to a file, with the settings of the command line.
#include "page_printer.h"
#include "spooler_fixture.h"
#include "vnx2_tool.h"

#include "gdi/raster/png.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vnx2::test {
namespace {

using Outcome = ToolRun;

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the folder's real name over the X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vnx2-documents-XXXXXX";
        path_ = ::mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~TempFolder()
    {
        // Taking the error code keeps a file that cannot be removed from throwing out of a
        // destructor, which would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path goes to a tool that opens the file.
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }

private:
    std::string path_;
};

// Black (or dark) pixels of a rendered page in a rectangle.
size_t dark_pixels(const raster::Surface& s, int x0, int y0, int x1, int y1)
{
    size_t n = 0;
    // The rectangle is half open and cut to the surface, so bounds beyond the page are allowed,
    // and an empty or inverted rectangle counts 0.
    for (int y = std::max(0, y0); y < std::min(s.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(s.width, x1); ++x) {
            uint32_t v = s.pixel(x, y);
            // Up to 8 bits a pixel the value is a palette index. An index past the palette's end
            // is taken as black, so it shows up as ink instead of vanishing.
            uint32_t rgb = s.bpp <= 8 ? (v < s.palette.size() ? s.palette[v] : 0) : v;
            int brightness = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
            // The channel sum is held against 3 * 128 = 384: grey 0x7F sums to 381 and is dark,
            // grey 0x80 sums to 384 and is not.
            n += brightness < 3 * 128;
        }
    return n;
}

std::vector<std::string> samples()
{
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception, and the tests skip themselves on an empty list.
    for (const auto& entry : fs::directory_iterator(VNX2_SAMPLES_DIR, ec)) {
        std::string ext = entry.path().extension().string();
        for (auto& c : ext)
            c = static_cast<char>(std::tolower(c));
        if (entry.is_regular_file() && (ext == ".txt" || ext == ".bmp" || ext == ".wmf"))
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting keeps the order of the runs, and of the files in the
    // one print job, the same each time.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Vnx2Render, EverySampleRendersToAPageWithInk)
{
    TempFolder temp;
    auto files = samples();
    if (files.empty())
        GTEST_SKIP() << "no samples in " << VNX2_SAMPLES_DIR;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        for (const char* bpp : {"1", "24"}) {
            // Samples that differ only in their extension share this name. That does no harm, as
            // each picture is read back before the next run overwrites it.
            std::string png = temp.file(fs::path(file).stem().string() + "-" + bpp + ".png");
            Outcome run = run_vnx2("render " + shell_quoted(file) + " --out " + shell_quoted(png) + " --dpi 75 --bpp " + bpp);
            ASSERT_EQ(run.exit_code, 0) << run.output;
            auto image = raster::read_png(png);
            ASSERT_TRUE(image.has_value());
            const raster::Surface& s = image->surface();
            // A4 is 210 x 297 mm: 210 / 25.4 * 75 = 620.1 and 297 / 25.4 * 75 = 877.0, rounded to
            // whole dots.
            EXPECT_EQ(s.width, 620) << "A4 at 75 dpi";
            EXPECT_EQ(s.height, 877);
            size_t ink = dark_pixels(s, 0, 0, s.width, s.height);
            EXPECT_GT(ink, 100u) << "not blank";
            // The upper bound catches an inverted picture or a wrong palette: 620 * 877 * 9 / 10
            // allows at most 489365 dark pixels.
            EXPECT_LT(ink, static_cast<size_t>(s.width) * s.height * 9 / 10) << "not black";
        }
    }
}

TEST(Vnx2Render, TextLiesInsideTheMarginsWithThePageNumberAtTheBottom)
{
    TempFolder temp;
    std::string text;
    // The 200 lines have to fill exactly four pages, since both the "page 2 of 4" check and the
    // "has 4 pages" error below depend on it.
    for (int i = 0; i < 200; ++i)
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog again and again.\n";
    std::string file = temp.write("long.txt", text);
    std::string png = temp.file("long-2.png");
    Outcome run = run_vnx2("render " + shell_quoted(file) + " --out " + shell_quoted(png) + " --dpi 100 --page 2 --bpp 1");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("page 2 of 4"), std::string::npos) << run.output;
    auto image = raster::read_png(png);
    ASSERT_TRUE(image.has_value());
    const raster::Surface& s = image->surface();
    // Integer division gives 20000 / 254 = 78 dots. The blank checks stop 5 dots short of that, at
    // 73, so rounding or a glyph's edge cannot fail them.
    const int margin = 100 * 2 * 100 / 254;  // 2 cm at 100 dpi
    EXPECT_EQ(dark_pixels(s, 0, 0, margin - 5, s.height), 0u) << "nothing in the left margin";
    EXPECT_EQ(dark_pixels(s, 0, 0, s.width, margin - 5), 0u) << "nothing in the top margin";
    EXPECT_GT(dark_pixels(s, margin, margin, s.width - margin, margin + 40), 50u) << "the first lines";
    EXPECT_GT(dark_pixels(s, s.width / 2 - 40, s.height - margin, s.width / 2 + 40, s.height), 10u)
        << "\"- 2 -\" at the bottom centre";
    // This looks at the left part of the bottom strip, up to 60 dots before the centre. The 20
    // dots between it and the page number's box are left unchecked.
    EXPECT_EQ(dark_pixels(s, 0, s.height - margin, s.width / 2 - 60, s.height), 0u) << "and nothing else there";

    Outcome past = run_vnx2("render " + shell_quoted(file) + " --out " + shell_quoted(png) + " --page 9");
    EXPECT_NE(past.exit_code, 0);
    EXPECT_NE(past.output.find("has 4 pages"), std::string::npos) << past.output;
}

TEST(Vnx2Render, BadInputEndsWithAClearError)
{
    TempFolder temp;
    // The length is given because the text holds zero bytes, at the first of which a plain literal
    // would be cut. The 14 bytes are 6 of header, 7 letters and the literal's own closing zero.
    std::string bad_bmp = temp.write("bad.bmp", std::string("BM\x10\0\0\0garbage", 14));
    struct Row {
        const char* behaviour;
        std::string arguments;
        const char* message;
    };
    // The last two rows name the broken BMP as well but expect a message about the arguments, so
    // the tool has to check its options before it complains about the file.
    const Row rows[] = {
        {"a missing file", "render /nonexistent/file.txt --out " + temp.file("x.png"), "cannot be read"},
        {"a broken BMP file", "render " + bad_bmp + " --out " + temp.file("x.png"), "not a readable BMP"},
        {"no output", "render " + bad_bmp, "usage"},
        {"a bad resolution", "render " + bad_bmp + " --out x.png --dpi 0", "--dpi"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Outcome run = run_vnx2(row.arguments);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    }
}

// Each test gets a fresh machine with two printers, and the tool joins it as a separate process
// through the machine's folder. The printer on LPT1: is there for the case where --to-file must be
// refused; the jobs that succeed go to the one on FILE:.
class Vnx2Print : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsigned long error = 0;
        // A fatal failure in SetUp keeps the test body from running, so a printer that was not
        // installed is reported here and not as a puzzling print error.
        ASSERT_TRUE(install_page_printer(machine_, u"Page Printer", u"FILE:", &error)) << error;
        ASSERT_TRUE(install_page_printer(machine_, u"Line Printer", u"LPT1:", &error)) << error;
    }

    Outcome print(const std::string& arguments)
    {
        return run_vnx2("print --machine " + shell_quoted(machine_.root()) + " " + arguments);
    }

    SpoolerMachine machine_;
    TempFolder temp_;
};

TEST_F(Vnx2Print, SettingsOfTheCommandLineReachThePages)
{
    std::string text;
    for (int i = 0; i < 90; ++i)
        text += "Line " + std::to_string(i) + "\n";
    std::string file = temp_.write("doc.txt", text);
    struct Row {
        const char* behaviour;
        std::string settings;
        size_t pages;
        int width, height;
    };
    // At 300 dpi A4 is 2480 x 3508 dots, and 600 dpi doubles both. Letter is 8.5 * 300 = 2550 by
    // 11 * 300 = 3300. Landscape swaps the sides, and the shorter page pushes the 90 lines onto a
    // third sheet. Two copies of two pages make 4. The lower-case "letter" also checks that paper
    // names match in either case.
    const Row rows[] = {
        {"defaults: A4 portrait at 300 dpi, two pages of text", "", 2, 2480, 3508},
        {"--landscape turns the page", "--landscape", 3, 3508, 2480},
        {"--quality 600", "--quality 600", 2, 4960, 7016},
        {"--paper Letter", "--paper letter", 2, 2550, 3300},
        {"--copies 2 sends each page twice", "--copies 2", 4, 2480, 3508},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // A file name of its own for each row keeps a run that writes nothing from passing on the
        // output of the row before.
        std::string out = temp_.file("job" + std::to_string(n++) + ".pbm");
        Outcome run = print("--printer 'Page Printer' " + row.settings + " --to-file " + shell_quoted(out) + " " + shell_quoted(file));
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find("printing " + file + ": page 1 of"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("to Page Printer"), std::string::npos) << run.output;
        auto pages = parse_pbm_stream(read_host_file(out));
        ASSERT_TRUE(pages.has_value());
        // The page count is asserted ahead of the loop because an empty stream would otherwise run
        // no page checks and pass.
        ASSERT_EQ(pages->size(), row.pages);
        for (const auto& page : *pages) {
            EXPECT_EQ(page.width, row.width);
            EXPECT_EQ(page.height, row.height);
            EXPECT_GT(page.ink(), 500u) << "text on every page";
        }
    }
}

TEST_F(Vnx2Print, TheSamplesPrintInOneJob)
{
    auto files = samples();
    if (files.empty())
        GTEST_SKIP() << "no samples";
    std::string list;
    for (const auto& f : files)
        list += " " + shell_quoted(f);
    std::string out = temp_.file("samples.pbm");
    Outcome run = print("--printer 'Page Printer' --to-file " + shell_quoted(out) + list);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // The text stops at "file" so that it matches both "1 file" and "2 files".
    EXPECT_NE(run.output.find("of " + std::to_string(files.size()) + " file"), std::string::npos) << run.output;
    auto pages = parse_pbm_stream(read_host_file(out));
    ASSERT_TRUE(pages.has_value());
    // A sample may take more than one page, so the number of files is a lower bound and not the
    // exact count.
    EXPECT_GE(pages->size(), files.size());
    for (size_t i = 0; i < pages->size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_GT((*pages)[i].ink(), 100u);
    }
}

TEST_F(Vnx2Print, FailuresEndWithAClearMessage)
{
    std::string file = temp_.write("one.txt", "one line\n");
    struct Row {
        const char* behaviour;
        std::string arguments;
        const char* message;
    };
    // Each expected text names the value that was refused or what would be accepted, such as the
    // papers the printer has, so a bare "failed" does not pass.
    const Row rows[] = {
        {"an unknown printer", "--printer Nobody " + shell_quoted(file), "no printer \"Nobody\""},
        {"a paper the printer lacks", "--printer 'Page Printer' --paper A3 " + shell_quoted(file),
         "has no paper \"A3\" (it has A4, Letter)"},
        {"--to-file on a printer of another port",
         "--printer 'Line Printer' --to-file " + shell_quoted(temp_.file("x.pbm")) + " " + shell_quoted(file),
         "needs a printer on the FILE: port"},
        {"a missing file", "--printer 'Page Printer' /nonexistent.txt", "cannot be read"},
        {"a bad number of pages per sheet", "--nup 3 " + shell_quoted(file), "--nup: 3 is not allowed"},
        {"no files", "--printer 'Page Printer'", "which files"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        Outcome run = print(row.arguments);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace vnx2::test
