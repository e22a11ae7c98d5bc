// machine.ini as the server reads it: any text gives a config or an error.
#include "machine/config/machine_config.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string root = [] {
        char dir[] = "/tmp/vnx2-fuzz-ini-XXXXXX";
        return std::string(mkdtemp(dir));
    }();
    FILE* f = std::fopen((root + "/machine.ini").c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    vnx2::machine::MachineConfig config;
    std::string error;
    vnx2::machine::load_machine_config(root, config, error);
    return 0;
}
