/*
 * Reads the code pages and locale from the current machine's record and keeps each thread's own
 * locale choice in a thread-local variable.
 */
#include "kernel/nls/machine_locale.h"

#include "machine/client/machine.h"

namespace vnx2::nls {
namespace {
thread_local LCID t_thread_locale = 0;
}

MachineLocale machine_locale()
{
    MachineLocale settings;
    if (const machine::MachineInfo* info = machine::current_machine()) {
        // Each field falls back separately: a record with just a locale keeps 1251 and 866.
        if (info->ansi_code_page != 0)
            settings.ansi_code_page = info->ansi_code_page;
        if (info->oem_code_page != 0)
            settings.oem_code_page = info->oem_code_page;
        if (info->locale != 0)
            settings.locale = info->locale;
    }
    return settings;
}

LCID thread_locale_override() { return t_thread_locale; }
void set_thread_locale_override(LCID locale) { t_thread_locale = locale; }

}  // namespace vnx2::nls
