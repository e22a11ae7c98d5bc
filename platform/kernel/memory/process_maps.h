// What VirtualQuery says of memory the platform did not reserve itself
// (code, stacks, the C heap, free address space), read from the kernel's
// list of the process's mappings.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vnx2::kernel {

// The text of /proc/self/maps ("" when it cannot be read).
std::string read_process_maps();

// Describes the page holding address from the text of a maps file: mapped
// pages as MEM_COMMIT (MEM_RESERVE when inaccessible), file-backed ones as
// MEM_IMAGE when their file has executable pages (a loaded module), otherwise
// MEM_MAPPED; gaps as MEM_FREE up to the next mapping or to limit.
MEMORY_BASIC_INFORMATION describe_mapped_address(std::string_view maps, uintptr_t address, uintptr_t limit);

}  // namespace vnx2::kernel
