// SPOOLSV.EXE: the print spooler, a service of the machine ("Spooler").
// Started by the service control manager; with /standalone it serves
// without the manager (for tools that bring a spooler up by hand).
#include "spooler/service/spooler_service.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, WCHAR** argv)
{
    (void)argc;
    (void)argv;
    std::string error;
    if (!vnx2::spooler::SpoolerService::instance().run(error)) {
        std::fprintf(stderr, "spoolsv: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
