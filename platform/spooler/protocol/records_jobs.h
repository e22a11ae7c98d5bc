// Records of the spooler's jobs requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::spooler::protocol {

// A job as EnumJobs/GetJob show it (levels 1 and 2), and as its shadow
// file keeps it.
struct JobRecord {
    uint32_t id = 0;
    std::u16string printer;
    std::u16string machine;   // "\\COMPUTER"
    std::u16string user;
    std::u16string document;
    std::u16string output_file;
    std::u16string datatype;
    std::u16string driver;
    std::u16string port;
    std::u16string status_text;
    uint32_t status = 0;      // JOB_STATUS_ bits
    uint32_t priority = 1;
    uint32_t position = 0;    // 1-based place in the printer's queue
    uint32_t total_pages = 0;
    uint32_t pages_printed = 0;
    uint64_t size = 0;
    uint64_t bytes_printed = 0;
    std::vector<uint16_t> submitted;  // SYSTEMTIME's eight fields, UTC
    uint64_t sequence = 0;            // order of submission
    uint32_t owner_pid = 0;           // the spooling process, 0 once spooled
    std::vector<uint8_t> devmode;

    template <class V>
    void visit(V& v)
    {
        v(id), v(printer), v(machine), v(user), v(document), v(output_file), v(datatype), v(driver), v(port);
        v(status_text), v(status), v(priority), v(position), v(total_pages), v(pages_printed), v(size);
        v(bytes_printed), v(submitted), v(sequence), v(owner_pid), v(devmode);
    }
};

// One field the caller of FindFirstPrinterChangeNotification asked for.
struct NotifyField {
    uint16_t type = 0;   // PRINTER_NOTIFY_TYPE or JOB_NOTIFY_TYPE
    uint16_t field = 0;

    template <class V>
    void visit(V& v) { v(type), v(field); }
};

// One PRINTER_NOTIFY_INFO_DATA: a number or a buffer.
struct NotifyItem {
    uint16_t type = 0;
    uint16_t field = 0;
    uint32_t id = 0;
    bool is_buffer = false;
    uint32_t value = 0;
    std::vector<uint8_t> data;

    template <class V>
    void visit(V& v) { v(type), v(field), v(id), v(is_buffer), v(value), v(data); }
};

}  // namespace vnx2::spooler::protocol
