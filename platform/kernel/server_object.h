// Kernel objects that live in the machine server: the process holds a
// server handle, released when the last local handle closes.
#pragma once

#include "kernel/handles.h"

namespace vnx2::kernel {

class ServerObject : public KernelObject {
public:
    ServerObject(ObjectKind kind, uint32_t server_handle) : kind_(kind), server_handle_(server_handle) {}
    ~ServerObject() override;
    ObjectKind kind() const override { return kind_; }
    uint32_t server_handle() const override { return server_handle_; }

private:
    ObjectKind kind_;
    uint32_t server_handle_;
};

// A handle for a new server object, or nullptr (last error set) when the
// server refused or the local table is full; closes the server handle then.
HANDLE wrap_server_handle(ObjectKind kind, uint32_t server_handle);

// The server handle behind a local handle, resolving the pseudo handles of
// the current process and thread; 0 with ERROR_INVALID_HANDLE otherwise.
uint32_t server_handle_of(HANDLE handle);

}  // namespace vnx2::kernel
