// A printer of the page test driver on a test machine, and readers of what
// it leaves: the event log and the PBM pages of a job stream.
#pragma once
#include "test_machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::test {

inline constexpr const char16_t* kPageDriverName = u"VNX2 Page Test Driver";

// Puts both DLLs on the machine, adds the driver (once) and a printer of it
// on `port`. False with the Win32 error in *error.
bool install_page_printer(const TestMachine& machine, const std::u16string& printer,
                          const std::u16string& port = u"FILE:", unsigned long* error = nullptr);

// The lines of the drivers' log, and its removal.
std::vector<std::string> page_driver_log(const TestMachine& machine);
void clear_page_driver_log(const TestMachine& machine);

struct PbmPage {
    int width = 0, height = 0;
    std::vector<uint8_t> rows;   // (width + 7) / 8 bytes a row, 1 = black
    bool black(int x, int y) const;
    // Black pixels in [x0, x1) x [y0, y1).
    size_t ink(int x0, int y0, int x1, int y1) const;
    size_t ink() const { return ink(0, 0, width, height); }
};

// The pages of a job stream of P4 images; nullopt when it is anything else.
std::optional<std::vector<PbmPage>> parse_pbm_stream(const std::vector<uint8_t>& stream);

std::vector<uint8_t> read_host_file(const std::string& path);

}  // namespace vnx2::test
