// File mappings. A section's memory is a descriptor the server holds (a
// memfd for the paging file, the file itself otherwise), so every process
// that opens the name maps the same pages.
#include "files/paths.h"
#include "kernel/ansi.h"
#include "kernel/server_object.h"
#include "kernel/utf.h"
#include "machine/client/connection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

using namespace vnx2;

namespace {

// View offsets must be multiples of 64 KiB. That is coarser than the 4096-byte page, so offset
// 0x1000 is refused although mmap could take it, while 0x10000 passes.
constexpr uint64_t kAllocationGranularity = 65536;

// Owns the section's descriptor and closes it with the object. Views already mapped survive that,
// because a mapping keeps its own reference to the file, so a view may outlive the handle it came
// from.
class SectionHandle : public kernel::ServerObject {
public:
    SectionHandle(uint32_t server_handle, int fd, uint64_t size, DWORD protect)
        : ServerObject(kernel::ObjectKind::FileMapping, server_handle), fd(fd), size(size), protect(protect) {}
    ~SectionHandle() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    // Bytes in the section as the server reported them; MapViewOfFileEx checks views against this
    // and not against the size first asked for.
    uint64_t size;
    // The whole protection word. The page protection is its low byte, which has to be masked out
    // before comparing.
    DWORD protect;
};

struct View {
    size_t length;
};

std::mutex g_views_mutex;
// Live views by start address. UnmapViewOfFile gets an address alone while munmap needs a length,
// so the length is kept here. g_views_mutex guards the map.
std::map<uintptr_t, View> g_views;

// Turns a server reply into a handle for both the create and the open path. The new SectionHandle
// takes over the first descriptor of the reply, so callers must not close it.
HANDLE finish(uint32_t status, uint32_t server_handle, bool existed, uint64_t size, DWORD protect, std::vector<int>& fds)
{
    if (status != 0) {
        // The reply may carry descriptors even on failure; no object will own them, so they are
        // closed before the status becomes the last error.
        for (int fd : fds)
            ::close(fd);
        SetLastError(status);
        return nullptr;
    }
    int fd = fds.empty() ? -1 : fds.front();
    HANDLE h = kernel::insert_handle(std::make_shared<SectionHandle>(server_handle, fd, size, protect));
    // Opening a name that exists still succeeds: the caller gets a valid handle and learns of it
    // from ERROR_ALREADY_EXISTS alone, so the last error is set on success too.
    if (h)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                                 LPCWSTR name)
{
    // The low byte holds the page protection and higher bits hold section attributes. The check
    // looks at the byte, but the server receives the full word.
    DWORD page = protect & 0xFF;
    if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY && page != PAGE_EXECUTE_READ &&
        page != PAGE_EXECUTE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    protocol::CreateFileMapping::Args args;
    args.name = kernel::wide_string(name);
    args.protect = protect;
    if (file == INVALID_HANDLE_VALUE) {
        // Without a file there is nothing to take a size from, so 0 cannot mean "as large as the
        // file" here.
        if (size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        DWORD access = 0;
        int fd = files::host_fd_of_handle(file, &access);
        if (fd < 0)
            return nullptr;
        bool writable = page == PAGE_READWRITE || page == PAGE_EXECUTE_READWRITE;
        // Reading is required for each accepted protection. Write access is required just for the
        // two read-write ones; PAGE_WRITECOPY does without it because its writes go to private
        // pages.
        if (!(access & (GENERIC_READ | FILE_READ_DATA)) || (writable && !(access & (GENERIC_WRITE | FILE_WRITE_DATA)))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        struct stat st{};
        ::fstat(fd, &st);
        auto file_size = static_cast<uint64_t>(st.st_size);
        if (size == 0) {
            // Size 0 means the whole file, and an empty file would give a section of no bytes.
            if (file_size == 0) {
                SetLastError(ERROR_FILE_INVALID);
                return nullptr;
            }
            size = file_size;
        } else if (size > file_size) {
            // A writable section grows its file; a read-only one cannot.
            if (!writable || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                // The || skips ftruncate for a read-only section, so writable tells which half
                // failed. For a 100-byte file and a size of 4096, a read-write section grows the
                // file, and a read-only one ends here with ERROR_NOT_ENOUGH_MEMORY.
                SetLastError(writable ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
        }
        // The request gets a duplicate, because the list is closed after the call and the file
        // handle must keep its own descriptor. No return lies between here and that loop, so the
        // duplicate cannot leak.
        int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return nullptr;
        }
        args.file.list.push_back(dup);
    }
    args.size = size;
    auto reply = machine::call<protocol::CreateFileMapping>(args);
    for (int fd : args.file.list)
        ::close(fd);
    return finish(reply.status, reply.handle, reply.existed, reply.size, protect, reply.section.list);
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low, LPCSTR name)
{
    std::u16string wide = kernel::from_ansi(name);
    // The converted string is never a null pointer, so an unnamed mapping has to be passed on as
    // null explicitly.
    return CreateFileMappingW(file, sa, protect, high, low, name ? wide.c_str() : nullptr);
}

HANDLE WINAPI OpenFileMappingW(DWORD access, BOOL, LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    protocol::OpenFileMapping::Args args;
    args.name = kernel::wide_string(name);
    args.access = access;
    auto reply = machine::call<protocol::OpenFileMapping>(args);
    // The protection comes from the reply, since the opener does not know what the creator chose.
    HANDLE h = finish(reply.status, reply.handle, false, reply.size, reply.protect, reply.section.list);
    if (h)
        SetLastError(ERROR_SUCCESS);
    return h;
}

// Checks the request against the section, maps it and records the view. The view is entered in
// g_views before its address is returned, so the caller can unmap it at once.
LPVOID WINAPI MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes, LPVOID base)
{
    auto object = kernel::lookup_handle_as<SectionHandle>(mapping, kernel::ObjectKind::FileMapping);
    if (!object)
        return nullptr;
    uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset > object->size || (bytes != 0 && offset + bytes > object->size)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A count of 0 maps to the end of the section: size 0x30000 with offset 0x10000 gives 0x20000
    // bytes. An offset equal to the size leaves 0, which is refused below.
    size_t length = bytes != 0 ? bytes : static_cast<size_t>(object->size - offset);
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD page = object->protect & 0xFF;
    bool section_writable = page == PAGE_READWRITE || page == PAGE_EXECUTE_READWRITE || page == PAGE_WRITECOPY;
    bool wants_write = (access & FILE_MAP_WRITE) != 0 || access == FILE_MAP_ALL_ACCESS;
    // FILE_MAP_ALL_ACCESS contains the copy bit as well as the write bit, so a write request must
    // win, or such a view would become private and its changes would not reach other processes.
    bool copy = (access & FILE_MAP_COPY) != 0 && !wants_write;
    if (wants_write && !(page == PAGE_READWRITE || page == PAGE_EXECUTE_READWRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | ((wants_write || copy) && section_writable ? PROT_WRITE : 0);
    int flags = copy ? MAP_PRIVATE : MAP_SHARED;
    // MAP_FIXED_NOREPLACE makes mmap fail when the range is occupied, where MAP_FIXED would
    // silently replace what is mapped there.
    if (base)
        flags |= MAP_FIXED_NOREPLACE;
    void* view = ::mmap(base, length, prot, flags, object->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(base ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(g_views_mutex);
    g_views[reinterpret_cast<uintptr_t>(view)] = View{length};
    return view;
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes)
{
    return MapViewOfFileEx(mapping, access, offset_high, offset_low, bytes, nullptr);
}

BOOL WINAPI UnmapViewOfFile(LPCVOID address)
{
    // The lock spans both munmap and erase. Otherwise another thread could be given the same
    // address in between, and the erase would remove its new entry.
    std::lock_guard lock(g_views_mutex);
    auto it = g_views.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    ::munmap(const_cast<void*>(address), it->second.length);
    g_views.erase(it);
    return TRUE;
}

BOOL WINAPI FlushViewOfFile(LPCVOID address, SIZE_T bytes)
{
    std::lock_guard lock(g_views_mutex);
    // Finds the last view that starts at or below the address: upper_bound gives the first one
    // above it, and the step back gives the candidate. If nothing precedes, no view can contain
    // the address.
    auto it = g_views.upper_bound(reinterpret_cast<uintptr_t>(address));
    if (it == g_views.begin()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    --it;
    auto begin = reinterpret_cast<uintptr_t>(address);
    if (begin >= it->first + it->second.length) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    size_t length = bytes ? bytes : it->first + it->second.length - begin;
    // msync wants a page-aligned start, so the start moves down and the length grows by the same
    // amount. For a view at 0x10000 of 0x3000 bytes, address 0x11234 and count 0, the length is
    // 0x1DCC, and 0x2000 bytes from 0x11000 are flushed.
    uintptr_t page_begin = begin & ~static_cast<uintptr_t>(4095);
    ::msync(reinterpret_cast<void*>(page_begin), length + (begin - page_begin), MS_SYNC);
    return TRUE;
}

}  // extern "C"
