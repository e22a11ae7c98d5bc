// Records carried inside the machine server's messages.
#pragma once

#include "machine/client/machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::protocol {

using Bytes = std::vector<uint8_t>;
using machine::MachineInfo;
using machine::ProcessStart;

// One line of `vnx2 machine status`.
struct ProcessEntry {
    uint32_t pid = 0;
    uint32_t parent_pid = 0;
    std::u16string image;
    bool ended = false;
    uint32_t exit_code = 0;
    bool administrator = false;

    template <class V>
    void visit(V& v) { v(pid), v(parent_pid), v(image), v(ended), v(exit_code), v(administrator); }
};

// Kinds of named objects for OpenNamedObject.
enum class NamedKind : uint32_t { Event = 1, Mutex = 2, Semaphore = 3, FileMapping = 4 };

// SetEvent's operations.
enum class EventOperation : uint32_t { Set = 0, Reset = 1, Pulse = 2 };

}  // namespace vnx2::protocol
