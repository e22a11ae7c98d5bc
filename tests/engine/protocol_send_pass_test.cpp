// The send pass over the protocol's operations against the virtual
// printer's core in process: page buffers as the driver writes them are
// parsed, sent copy by copy and printed equal; a jam in the middle of a job
// loses no sheet and prints none twice. Time is the test's clock.
#include <gtest/gtest.h>

#include "paper_checks.h"
#include "printer_port.h"
#include "printer_test_pages.h"
#include "protocol_fixture.h"

using namespace protocol_test;
using namespace vnx2::printer;

namespace {

using printer_test::PageBuffer;

// Parses and queues a page as EMON_Write does.
void Queue(TestPortEngine& e, const Bytes& buffer)
{
    auto* memory = static_cast<BYTE*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    std::memcpy(memory, buffer.data(), buffer.size());
    PageObject* page = CreatePageObject(memory, e->PagesWritten + 1);
    ASSERT_TRUE(ParsePage(e.Engine, page, static_cast<DWORD>(buffer.size()))) << std::hex << GetLastError();
    e->PagesWritten += page->PageCopies;
    PageObject** tail = &e->PageList;
    while (*tail) tail = &(*tail)->Next;
    *tail = page;
    ++e->QueuedPages;
    if (!e->Tracked) e->Tracked = page;
    if (!e->NextToSend) e->NextToSend = page;
}

// Jams the printer once, right after the page end of the `jamAfter`th page.
struct JamAfter {
    static inline PrinterCore* printer = nullptr;
    static inline PFN_PORT_WRITE write = nullptr;
    static inline int pageEnds = 0, jamAfter = 0;
    static BOOL WINAPI Write(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written)
    {
        BOOL ok = write(h, buffer, size, written);
        if (size >= 2 && (buffer[0] | buffer[1] << 8) == PAGEREC_END && ++pageEnds == jamAfter)
            printer->set_fault(Fault::Jam, true);
        return ok;
    }
};

struct PassCase {
    const char* name;
    DWORD portType;
    int jamAfter;  // 0: no jam
};

TEST(ProtocolSendPass, AJobComesOutWholeOnceEvenAcrossAJam)
{
    const PassCase cases[] = {
        {"parallel", 1, 0},
        {"adapter, every page waits", 3, 0},
        {"partial writes", 5, 0},
        {"a jam after the second page end", 1, 2},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock::Now() = 0;
        PrinterOptions o;
        o.port_type = c.portType;
        o.pages_per_minute = 600;  // pages stay in the paper path for 100 ms
        PrinterCore printer(o);
        VirtualClock::OnSleep() = [&printer](DWORD ms) { printer.advance(ms ? ms : 1); };
        PortBehaviour b;
        b.port_type = c.portType;
        b.write_piece = c.portType == 5 ? 100 : 0;
        InProcessPort port(printer, b);
        EnginePortMonitor table = *port.table();
        JamAfter::printer = &printer;
        JamAfter::write = table.pfnWritePort;
        JamAfter::pageEnds = 0;
        JamAfter::jamAfter = c.jamAfter;
        table.pfnWritePort = JamAfter::Write;
        TestPortEngine e(&table, port.handle(), c.portType);
        static BYTE jobStart[24] = {1, 0, 24, 0};
        e->JobStart = jobStart;

        std::vector<printer_test::TestPage> pages;
        const DWORD copies[] = {1, 2, 1};
        for (unsigned i = 0; i < 3; ++i) {
            pages.push_back(printer_test::MakeTestPage(20 + i));
            Queue(e, PageBuffer(pages.back(), copies[i]));
        }
        e->TotalPages = 4;
        e->JobStatus |= JSTAT_PRINTING;
        ASSERT_TRUE(OpenPortSession(e.Engine));
        if (c.portType == 3) {
            ASSERT_TRUE(OpenAdapterChannel(e.Engine));
        }
        ASSERT_TRUE(CheckDeviceId(e.Engine));
        ASSERT_TRUE(OpenEngineSession(e.Engine));
        PageSendOps ops;
        FillPageSendOps(e.Engine, &ops);
        int passes = 0;
        while (!(e->JobStatus & JSTAT_COMPLETED) && passes < 5) {
            ++passes;
            SendPages(e.Engine, &ops);
            if (e->PrinterStatus & PSTAT_JAM) {
                // The operator clears the jam; the status step clears the bit.
                printer.set_fault(Fault::Jam, false);
                e->PrinterStatus &= ~PSTAT_MASK_ERROR;
            }
            e->JobStatus &= ~JSTAT_REFRESH;
        }
        EXPECT_TRUE(e->JobStatus & JSTAT_COMPLETED);
        EXPECT_EQ(passes, c.jamAfter ? 2 : 1);
        EXPECT_EQ(e->PagesPrinted, 4u);
        EXPECT_EQ(e->PageList, nullptr);
        auto sheets = printer.take_sheets();
        ASSERT_EQ(sheets.size(), 4u) << "no sheet lost, none twice";
        const int pageOfSheet[] = {0, 1, 1, 2};
        for (size_t i = 0; i < sheets.size(); ++i) {
            EXPECT_EQ(sheets[i].number, i + 1);
            EXPECT_TRUE(printer_test::SheetEqualsRaster(sheets[i].image.surface(), pages[pageOfSheet[i]]));
        }
        EXPECT_EQ(printer.violations(), std::vector<std::string>{});
        if (c.portType == 3) {
            int waits = 0, ends = 0;
            for (WORD w : printer.command_words()) {
                waits += w == ENGCMD_PAGEWAIT;
                ends += w == PAGEREC_END;
            }
            EXPECT_EQ(waits, ends) << "PAGEWAIT before every page end";
        }
        e->JobStart = nullptr;
        VirtualClock::OnSleep() = nullptr;
    }
}

}  // namespace
