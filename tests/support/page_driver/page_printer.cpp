/*
 * Installs the page test driver with a printer on a test machine and reads back what printing
 * leaves there. install_page_printer copies the DLLs in through the TestMachine, then registers
 * the driver and the printer with this process's spooler calls, so the machine must be the one the
 * process has joined. The log functions go straight to the machine's folder on the host. A
 * captured job goes from read_host_file to parse_pbm_stream, whose pages answer black and ink.
 */
#include "page_printer.h"

#include <windows.h>
#include <winspool.h>

#include <fstream>
#include <iterator>

namespace vnx2::test {

bool install_page_printer(const TestMachine& machine, const std::u16string& printer, const std::u16string& port,
                          unsigned long* error)
{
    // GetLastError is read before another call can replace it. Nothing added earlier is taken
    // back, so a failed AddPrinterW leaves the driver installed.
    auto fail = [&] {
        if (error)
            *error = GetLastError();
        return false;
    };
    machine.install_binary("VNX2TPD.DLL", u"C:\\src\\VNX2TPD.DLL");
    machine.install_binary("VNX2TPUI.DLL", u"C:\\src\\VNX2TPUI.DLL");
    std::u16string name = kPageDriverName, drv = u"C:\\src\\VNX2TPD.DLL", ui = u"C:\\src\\VNX2TPUI.DLL";
    std::u16string type = u"RAW";
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = name.data();
    driver.pDriverPath = drv.data();
    driver.pDataFile = drv.data();
    driver.pConfigFile = ui.data();
    driver.pDefaultDataType = type.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)))
        return fail();
    std::u16string printer_name = printer, port_name = port;
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer_name.data();
    info.pDriverName = name.data();
    info.pPortName = port_name.data();
    info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!handle)
        return fail();
    ClosePrinter(handle);
    return true;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_host_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> page_driver_log(const TestMachine& machine)
{
    std::ifstream in(machine.host_path(u"C:\\WINDOWS\\Temp\\page-driver-events.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void clear_page_driver_log(const TestMachine& machine)
{
    std::remove(machine.host_path(u"C:\\WINDOWS\\Temp\\page-driver-events.log").c_str());
}

bool PbmPage::black(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    // Rows are padded to whole bytes with the leftmost pixel in the top bit: at width 12 a row is
    // 2 bytes, and x = 10 reads byte 1 under the mask 0x80 >> 2 = 0x20.
    size_t row = static_cast<size_t>((width + 7) / 8);
    return rows[static_cast<size_t>(y) * row + static_cast<size_t>(x / 8)] & (0x80 >> (x % 8));
}

size_t PbmPage::ink(int x0, int y0, int x1, int y1) const
{
    size_t n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            n += black(x, y);
    return n;
}

namespace {

// A decimal number after optional white space; false at anything else.
bool read_number(const std::vector<uint8_t>& s, size_t& at, int& value)
{
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
        ++at;
    size_t start = at;
    long long v = 0;
    // Stopping once v reaches 1000000 keeps it far from overflow; such a value and 0 are both
    // refused below, so sizes run from 1 to 999999.
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && v < 1000000)
        v = v * 10 + (s[at++] - '0');
    value = static_cast<int>(v);
    return at > start && v > 0 && v < 1000000;
}

}  // namespace

// Pages follow one another without a gap, and an empty stream gives an empty list, not nullopt.
std::optional<std::vector<PbmPage>> parse_pbm_stream(const std::vector<uint8_t>& s)
{
    std::vector<PbmPage> pages;
    size_t at = 0;
    while (at < s.size()) {
        if (s.size() - at < 3 || s[at] != 'P' || s[at + 1] != '4')
            return std::nullopt;
        at += 2;
        PbmPage page;
        // The last test makes sure a byte is left to step over, so `at` can't pass the end and the
        // subtraction below can't wrap.
        if (!read_number(s, at, page.width) || !read_number(s, at, page.height) || at >= s.size())
            return std::nullopt;
        ++at;  // the one white space before the rows
        size_t bytes = static_cast<size_t>((page.width + 7) / 8) * static_cast<size_t>(page.height);
        if (s.size() - at < bytes)
            return std::nullopt;
        page.rows.assign(s.begin() + static_cast<ptrdiff_t>(at), s.begin() + static_cast<ptrdiff_t>(at + bytes));
        at += bytes;
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace vnx2::test
