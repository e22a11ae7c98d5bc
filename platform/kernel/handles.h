// The process's handle table. Every HANDLE the kernel, files and mapping
// functions give out names one KernelObject; values are multiples of four
// below 2^32, so they fit in the 32-bit fields of wire records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace vnx2::kernel {

enum class ObjectKind {
    Event,
    Mutex,
    Semaphore,
    Thread,
    Process,
    File,
    FileMapping,
    FindFile,
    Token,
    Mailslot,
    Other,
};

// An object a handle refers to. Closing the last handle destroys the object,
// so the destructor releases whatever the object holds (locks, server refs).
class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual ObjectKind kind() const = 0;
    // The machine server's handle for objects that live in the server
    // (waitable objects, named objects); 0 for objects of this process only.
    virtual uint32_t server_handle() const { return 0; }
};

// Adds an object and returns its new handle, or nullptr (with
// ERROR_NOT_ENOUGH_MEMORY) when the table is full.
HANDLE insert_handle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or nullptr with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> lookup_handle(HANDLE handle);

// The object behind a handle if it is of the given kind; otherwise nullptr
// with ERROR_INVALID_HANDLE set.
template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle, ObjectKind kind)
{
    auto object = lookup_handle(handle);
    if (!object)
        return nullptr;
    if (object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Removes a handle; the object dies with its last reference.
bool remove_handle(HANDLE handle);

// The pseudo handles of GetCurrentProcess and GetCurrentThread.
inline HANDLE current_process_pseudo_handle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE current_thread_pseudo_handle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

}  // namespace vnx2::kernel
