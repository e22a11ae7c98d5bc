// The sheets of one document kept in a temporary file of the machine, so
// that collated copies can send the whole set again after its last sheet.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vnx2::langmon {

class CollatedSheets {
public:
    CollatedSheets() = default;
    CollatedSheets(const CollatedSheets&) = delete;
    CollatedSheets& operator=(const CollatedSheets&) = delete;
    ~CollatedSheets() { close(); }

    // A new, empty set; false when no temporary file can be made.
    bool open();
    void close();
    bool is_open() const { return file_ != INVALID_HANDLE_VALUE; }

    bool add(const std::vector<uint8_t>& sheet);
    size_t count() const { return index_.size(); }
    bool read(size_t sheet, std::vector<uint8_t>& out);

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::vector<std::pair<uint64_t, uint32_t>> index_;  // offset and size of each sheet
    uint64_t end_ = 0;
};

}  // namespace vnx2::langmon
