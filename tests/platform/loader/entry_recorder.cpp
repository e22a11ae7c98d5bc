// The test programs' side of the test DLLs' entry points: they call
// ldrtest_record_entry (found with GetProcAddress on the program) on every
// call, and return what it returns.
#include "loader_test_support.h"

namespace ldrtest {

EntryLog& entry_log()
{
    static EntryLog log;
    return log;
}

}  // namespace ldrtest

extern "C" __attribute__((visibility("default"))) BOOL ldrtest_record_entry(const char* dll, const char* entry,
                                                                            HINSTANCE instance, DWORD reason,
                                                                            LPVOID reserved)
{
    auto& log = ldrtest::entry_log();
    std::lock_guard lock(log.mutex);
    log.calls.push_back({dll, entry, instance, reason, reserved != nullptr});
    return !(reason == DLL_PROCESS_ATTACH && log.fail_attach_of == dll);
}
