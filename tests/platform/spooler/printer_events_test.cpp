// Printer events: the spooler calls the printer interface DLL's
// DrvPrinterEvent in its own process when a printer is added or deleted,
// and the DLL may call the spooler back from there.
#include "spooler_fixture.h"

#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using vnx2::test::SpoolerMachine;

// Drives AddPrinterW and DeletePrinter against an emulated spooler and judges the result by a log
// file that the driver's configuration DLL writes. SetUp installs a driver built around that DLL,
// add_printer creates a printer on it, and events reads the whole log back. Logging during the add
// is checked at once, while the delete event needs wait_for. Each test has its own machine_, and
// the exact log comparisons count on it starting without a log.
class PrinterEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration file is the DLL that handles the events. The driver file beside it
        // holds just the text "driver", and also serves as the data file.
        machine_.install_binary("EVENTSUI.DLL", u"C:\\drivers\\EVENTSUI.DLL");
        std::ofstream(machine_.host_path(u"C:\\drivers\\EVDRV.DLL")) << "driver";
        std::u16string name = u"Events Test Driver", drv = u"C:\\drivers\\EVDRV.DLL", ui = u"C:\\drivers\\EVENTSUI.DLL";
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = name.data();
        info.pDriverPath = drv.data();
        info.pDataFile = drv.data();
        info.pConfigFile = ui.data();
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    }

    // Returns the handle from AddPrinterW, or null when the printer is refused. The caller closes
    // it.
    HANDLE add_printer(const std::u16string& name)
    {
        std::u16string n = name, driver = u"Events Test Driver", port = u"LPT1:";
        PRINTER_INFO_2W info{};
        info.pPrinterName = n.data();
        info.pDriverName = driver.data();
        info.pPortName = port.data();
        return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }

    // The lines the DLL logged so far.
    std::string events() const
    {
        // A log that does not exist yet reads as an empty string, so polling before the first
        // event works.
        std::ifstream in(machine_.host_path(u"C:\\WINDOWS\\Temp\\printer-events.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits for an event logged from another thread of the spooler.
    bool wait_for(const std::string& line) const
    {
        // 500 tries of 10 ms give the event about five seconds.
        for (int i = 0; i < 500; ++i) {
            if (events().find(line) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    SpoolerMachine machine_;
};

TEST_F(PrinterEventsTest, AddPrinterInitialisesThroughTheDriverThatMayCallBack)
{
    HANDLE printer = add_printer(u"Events Printer");
    ASSERT_NE(printer, nullptr) << GetLastError();
    // The log is compared without waiting, so the event must be finished when AddPrinterW returns.
    EXPECT_EQ(events(), "event 3 flags 0 printer Events Printer data written\n")
        << "PRINTER_EVENT_INITIALIZE once, and the driver's own calls to the spooler are served meanwhile";
    DWORD type = 0, value = 0, needed = 0;
    WCHAR name[] = u"Set Up";
    EXPECT_EQ(GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&value), 4, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The test sets no "Set Up" value itself. Finding 1 shows that a value written during the
    // event was stored.
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(DeletePrinter(printer));
    ClosePrinter(printer);
    EXPECT_TRUE(wait_for("event 4 flags 1 printer Events Printer\n")) << "PRINTER_EVENT_DELETE without a user interface";
}

TEST_F(PrinterEventsTest, APrinterTheDriverRefusesIsNotAdded)
{
    SetLastError(0);
    EXPECT_EQ(add_printer(u"Refused"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED)) << "the driver's own error";
    HANDLE printer = nullptr;
    std::u16string name = u"Refused";
    EXPECT_FALSE(OpenPrinterW(name.data(), &printer, nullptr));
    EXPECT_EQ(events(), "event 3 flags 0 printer Refused refused\n");
}

}  // namespace
