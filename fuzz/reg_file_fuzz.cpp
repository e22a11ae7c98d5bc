// .reg files as `vnx2 reg import` reads them, and what it writes back.
#include "registry/regfile/reg_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vnx2::registry::RegFile file;
    std::string error;
    if (vnx2::registry::read_reg_file({data, size}, file, error)) {
        // What was read must write and read again.
        auto written = vnx2::registry::write_reg_file(file);
        vnx2::registry::RegFile again;
        if (!vnx2::registry::read_reg_file(written, again, error))
            __builtin_trap();
    }
    return 0;
}
