// Printer change notifications: one registration per
// FindFirstPrinterChangeNotification, with a named event of the machine
// that the spooler sets while changes wait for FindNextPrinterChangeNotification.
#pragma once

#include "spooler/protocol/records_jobs.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vnx2::spooler {

class Notifications {
public:
    static Notifications& instance();

    // `printer` empty: the server handle, every printer.
    DWORD open(uint32_t pid, const std::u16string& printer, DWORD filter, std::vector<protocol::NotifyField> fields,
               uint32_t& id, std::u16string& event_name);
    DWORD next(uint32_t pid, uint32_t id, bool refresh, uint32_t& change, std::vector<protocol::NotifyItem>& items);
    DWORD close(uint32_t pid, uint32_t id);
    void changed(const std::u16string& printer, DWORD change, uint32_t job);
    void client_exited(uint32_t pid);

private:
    struct Registration {
        uint32_t pid = 0;
        std::u16string printer;
        DWORD filter = 0;
        std::vector<protocol::NotifyField> fields;
        DWORD pending = 0;
        std::set<std::pair<std::u16string, uint32_t>> jobs;  // changed jobs, by printer
        HANDLE event = nullptr;
    };

    std::mutex mutex_;
    std::map<uint32_t, Registration> registrations_;
    uint32_t next_id_ = 1;
};

}  // namespace vnx2::spooler
