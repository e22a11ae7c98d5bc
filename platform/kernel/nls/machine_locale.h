// The code pages and locale of the machine this process runs on, and the
// calling thread's locale.
#pragma once

#include <windows.h>

namespace vnx2::nls {

struct MachineLocale {
    UINT ansi_code_page = 1251;
    UINT oem_code_page = 866;
    LCID locale = 0x0419;
};

// The machine's settings, or those of a Russian machine when the process
// has no machine.
MachineLocale machine_locale();

// The locale SetThreadLocale chose for this thread, or 0 when it follows
// the user default.
LCID thread_locale_override();
void set_thread_locale_override(LCID locale);

}  // namespace vnx2::nls
