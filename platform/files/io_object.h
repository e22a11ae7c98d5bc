// Kernel objects that ReadFile, WriteFile, GetFileType and FlushFileBuffers
// reach: disk files here, and the devices other modules open through
// register_device_namespace (mailslots, ports) by deriving from IoObject.
#pragma once

#include "kernel/handles.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vnx2::files {

class IoObject : public kernel::KernelObject {
public:
    // Each returns TRUE, or FALSE with the last error set. `done` is never
    // null; `overlapped` may be.
    virtual BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
    virtual BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
    virtual DWORD file_type() const { return FILE_TYPE_UNKNOWN; }
    virtual BOOL flush() { return TRUE; }
};

// A file or folder of the machine (or a host descriptor such as the
// standard ones) opened by CreateFileW. Closing it releases its entry in
// the machine server's table of opens (share modes, delete-on-close).
class FileObject final : public IoObject {
public:
    struct Opened {
        int fd = -1;
        DWORD access = 0;       // specific rights (generic ones mapped)
        uint64_t open_id = 0;   // the server's entry; 0 for descriptors it does not know
        bool owns_fd = true;
        bool directory = false;
        std::u16string windows_path;
        std::string host_path;
    };

    explicit FileObject(Opened opened) : opened_(std::move(opened)) {}
    ~FileObject() override;

    kernel::ObjectKind kind() const override { return kernel::ObjectKind::File; }

    BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
    BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
    DWORD file_type() const override;
    BOOL flush() override;

    int fd() const { return opened_.fd; }
    DWORD access() const { return opened_.access; }
    uint64_t open_id() const { return opened_.open_id; }
    bool directory() const { return opened_.directory; }
    const std::u16string& windows_path() const { return opened_.windows_path; }
    const std::string& host_path() const { return opened_.host_path; }
    bool can_read() const;
    bool can_write() const;
    void mark_written() { written_ = true; }

private:
    Opened opened_;
    std::atomic<bool> written_{false};
};

}  // namespace vnx2::files
