// Documents printed with `vnx2 print` on a machine with the package come out
// of the virtual printer as the sheets their job stream carries, pixel for
// pixel: the language monitor splits the stream, the engine manager sends
// the sheets (turning the ones stored wider than long) and the printer
// delivers them, with copies and collation done on the way.
#include "package_machine.h"

#include "devmode.h"

#include <gtest/gtest.h>

using namespace package_test;

namespace {

class PackagePrinting : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(package_.installed()) << package_.last_output(); }

    // Prints `files` with `settings` on both printers; the printed sheets
    // equal the decoded ones with the copies the settings ask for.
    void ExpectPrintedAsDecoded(const std::string& settings, const std::string& files, int copies, bool collate)
    {
        std::vector<Sheet> set = package_.reference(settings, files);
        ASSERT_FALSE(set.empty()) << package_.last_output();
        size_t before = package_.sheet_files().size();
        ASSERT_EQ(package_.vnx2("print --printer \"" + std::string(kPrinterName) + "\" " + settings + " " + files), 0)
            << package_.last_output();
        ASSERT_TRUE(package_.wait_idle()) << "the job left the queue";
        std::vector<Sheet> printed = package_.sheets_from(before);
        std::vector<const Sheet*> expected = with_copies(set, copies, collate);
        ASSERT_EQ(printed.size(), expected.size());
        for (size_t i = 0; i < printed.size(); ++i)
            EXPECT_TRUE(same_sheet(printed[i], *expected[i])) << "sheet " << i + 1;
    }

    PackageMachine package_;
};

TEST_F(PackagePrinting, EverySampleComesOutAsItsDecodedJobStream)
{
    const std::string all = samples() + "letter.txt " + samples() + "mixed-text.wmf " + samples() + "drawing.wmf " +
                            samples() + "photo.bmp " + samples() + "poster.wmf";
    ExpectPrintedAsDecoded("", all, 1, false);
}

TEST_F(PackagePrinting, CopiesCollationOrientationAndResolution)
{
    const std::string two = samples() + "letter.txt " + samples() + "drawing.wmf";
    struct Case {
        const char* settings;
        int copies;
        bool collate;
    };
    const Case cases[] = {
        {"--copies 3", 3, false},
        {"--copies 2 --collate", 2, true},
        {"--landscape", 1, false},
        {"--quality 300", 1, false},
        {"--quality 300 --landscape --copies 2 --collate", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ExpectPrintedAsDecoded(c.settings, two, c.copies, c.collate);
    }
}

}  // namespace
