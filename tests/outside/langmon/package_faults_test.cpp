// Printer faults in the middle of a job printed through the spooler: the
// engine's status shows the fault, the job waits, and once the printer is
// put right every sheet comes out once and in order. A cancel at the
// printer's engine or in the spooler ends the job cleanly with the sheets
// printed so far.
#include "package_machine.h"

#include <gtest/gtest.h>

using namespace package_test;

namespace {

class PackageFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(package_.installed()) << package_.last_output();
        set_ = package_.reference("", document_);
        ASSERT_EQ(set_.size(), 4u) << package_.last_output();
        // Slow enough to act between two sheets on a loaded machine: 30 s
        // a sheet on the machine's clock.
        ASSERT_EQ(package_.vnx2("printer speed 2"), 0) << package_.last_output();
    }

    // Starts the document and waits until the engine has seen its first
    // sheet delivered (the sheet's file may come a moment later).
    void StartAndWaitForFirstSheet(const std::string& document)
    {
        before_ = package_.sheet_files().size();
        auto last = package_.engine_status();
        const DWORD previous = last ? last->JobId : 0;
        ASSERT_EQ(package_.vnx2("print --printer \"" + std::string(kPrinterName) + "\" " + document), 0)
            << package_.last_output();
        bool first = false;
        for (int i = 0; i < 6000 && !first; ++i) {
            auto s = package_.engine_status();
            first = s && s->JobId != previous && s->PagesPrinted >= 1;
            if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(first) << "the first sheet is out\n" << package_.describe();
    }

    // Sheets of the current job the engine has seen delivered.
    DWORD PrintedNow()
    {
        auto s = package_.engine_status();
        return s ? s->PagesPrinted : 0;
    }

    const std::string document_ = samples() + "letter.txt " + samples() + "mixed-text.wmf " + samples() +
                                  "drawing.wmf " + samples() + "photo.bmp";
    PackageMachine package_;
    std::vector<Sheet> set_;
    size_t before_ = 0;
};

TEST_F(PackageFaults, AJobSurvivesAFaultInItsMiddle)
{
    struct Case {
        const char* name;
        const char* fault;
        const char* repair;
        DWORD shows;
        // Powering off loses what the printer had not yet told the host, so
        // the sheets it delivered are all reported first: the cover is
        // opened and the engine has seen every sheet out.
        bool settle_first;
    };
    const Case cases[] = {
        {"paper out", "printer empty 1", "printer paper 1 A4", PSTAT_NOPAPER, false},
        {"jam", "printer fault jam", "printer clear", PSTAT_JAM, false},
        {"cover open", "printer fault cover-open", "printer clear", PSTAT_COVEROPEN, false},
        {"power off and on", "printer fault power-off", "printer clear", PSTAT_NOCOMM, true},
        {"cable pulled and put back", "printer fault cable", "printer clear", PSTAT_NOCOMM, false},
        {"paper mismatch, then continue", "printer fault mismatch",
         "engine continue --printer \"Orvel QUILLON JVQ-4170\"", PSTAT_PAPERMISMATCH | PSTAT_CHANGEPAPER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAndWaitForFirstSheet(document_);
        if (c.settle_first) {
            ASSERT_EQ(package_.vnx2("printer fault cover-open"), 0) << package_.last_output();
            ASSERT_TRUE(package_.wait_printer_status(PSTAT_COVEROPEN)) << package_.describe();
            bool reported = false;
            for (int i = 0; i < 3000 && !reported; ++i) {
                auto status = package_.engine_status();
                reported = status && status->PagesPrinted == package_.sheet_files().size() - before_;
                if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(reported) << package_.describe();
        }
        ASSERT_EQ(package_.vnx2(c.fault), 0) << package_.last_output();
        EXPECT_TRUE(package_.wait_printer_status(c.shows)) << "the engine's status shows the fault\n"
                                                           << package_.describe();
        EXPECT_LT(PrintedNow(), set_.size()) << "the fault stopped the job";
        ASSERT_EQ(package_.vnx2(c.repair), 0) << package_.last_output();
        ASSERT_TRUE(package_.wait_idle()) << "the job ends after the repair\n" << package_.describe();
        std::vector<Sheet> printed = package_.sheets_from(before_);
        ASSERT_EQ(printed.size(), set_.size()) << "no sheet lost, none twice";
        for (size_t i = 0; i < printed.size(); ++i)
            EXPECT_TRUE(same_sheet(printed[i], set_[i])) << "sheet " << i + 1;
        auto status = package_.engine_status();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->PrinterStatus & PSTAT_MASK_ERROR, 0u) << "no fault left";
        EXPECT_TRUE(status->JobStatus & JSTAT_COMPLETED);
    }
}

TEST_F(PackageFaults, ACancelEndsTheJobWithTheSheetsPrintedSoFar)
{
    struct Case {
        const char* name;
        bool in_spooler;
    };
    // Twice the document: the printer cannot have taken most of it when the
    // cancel comes, however slowly the cancel travels.
    const std::string twice = document_ + " " + document_;
    const std::vector<Sheet> set = package_.reference("", twice);
    ASSERT_EQ(set.size(), 2 * set_.size()) << package_.last_output();
    for (const Case& c : {Case{"at the printer's engine", false}, Case{"in the spooler", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(package_.vnx2("printer speed 2"), 0);
        StartAndWaitForFirstSheet(twice);
        if (c.in_spooler) {
            HANDLE h = nullptr;
            std::u16string name = kPrinter;
            ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
            DWORD needed = 0, count = 0;
            EnumJobsW(h, 0, 10, 1, nullptr, 0, &needed, &count);
            std::vector<BYTE> jobs(needed + 1);
            ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, jobs.data(), needed, &needed, &count));
            ASSERT_EQ(count, 1u);
            EXPECT_TRUE(SetJobW(h, reinterpret_cast<JOB_INFO_1W*>(jobs.data())->JobId, 0, nullptr, JOB_CONTROL_DELETE));
            ClosePrinter(h);
        } else {
            ASSERT_EQ(package_.vnx2("engine cancel --printer \"" + std::string(kPrinterName) + "\""), 0) << package_.last_output();
        }
        ASSERT_TRUE(package_.wait_idle()) << "the job ends";
        // Sheets the printer had taken before the cancel still come out.
        ASSERT_EQ(package_.vnx2("printer speed 0"), 0);
        size_t out = package_.sheet_files().size();
        for (int quiet = 0; quiet < 50; ++quiet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (package_.sheet_files().size() != out) {
                out = package_.sheet_files().size();
                quiet = 0;
            }
        }
        std::vector<Sheet> printed = package_.sheets_from(before_);
        EXPECT_GE(printed.size(), 1u);
        EXPECT_LT(printed.size(), set.size()) << "the rest is not printed\n" << package_.describe();
        for (size_t i = 0; i < printed.size() && i < set.size(); ++i)
            EXPECT_TRUE(same_sheet(printed[i], set[i])) << "sheet " << i + 1;
        auto status = package_.engine_status();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->JobStatus & JSTAT_ENDED);
        EXPECT_FALSE(status->JobStatus & JSTAT_COMPLETED);
        // The printer takes the next job as usual.
        size_t next = package_.sheet_files().size();
        ASSERT_EQ(package_.vnx2("print --printer \"" + std::string(kPrinterName) + "\" " + samples() + "letter.txt"), 0);
        ASSERT_TRUE(package_.wait_idle());
        auto after = package_.sheets_from(next);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_TRUE(same_sheet(after[0], set_[0]));
    }
}

}  // namespace
