// The loader's interface to the rest of the platform.
#pragma once

#include <string>

namespace vnx2::loader {

// Makes host_path the program's module (GetModuleHandleW(NULL)); called by
// the start-up before WinMain. Without it, the first request for the
// program registers /proc/self/exe.
void register_program(const std::string& host_path);

// Calls DLL_PROCESS_DETACH (lpReserved non-null, as at process exit) on
// every DLL still attached, the last loaded first; for ExitProcess.
void detach_all_modules();

// Why the last LoadLibrary of this thread could not map a file (the dynamic
// linker's message), for messages to people; empty when it could.
std::string last_load_error();

}  // namespace vnx2::loader
