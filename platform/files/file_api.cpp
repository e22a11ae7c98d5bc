// File handles: CreateFileW and what is done through a handle.
#include "files/ansi.h"
#include "files/host_errors.h"
#include "files/internal.h"
#include "files/io_object.h"
#include "files/path_syntax.h"
#include "files/share_modes.h"
#include "kernel/clock.h"
#include "kernel/utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vnx2::files {
namespace {

// Call this straight after the failing system call, since a later library call may overwrite
// errno.
DWORD last_errno() { return win32_error_of_errno(errno); }

// Accepts handles of the File kind alone. Operations that need a descriptor, such as seeking,
// sizes and times, look their handle up here rather than through io_of.
std::shared_ptr<FileObject> file_of(HANDLE handle)
{
    return kernel::lookup_handle_as<FileObject>(handle, kernel::ObjectKind::File);
}

// Takes a handle to whatever object implements IoObject, so ReadFile, WriteFile, GetFileType and
// FlushFileBuffers are not tied to FileObject. An object that exists but cannot do I/O yields null
// with ERROR_INVALID_HANDLE.
std::shared_ptr<IoObject> io_of(HANDLE handle)
{
    auto object = kernel::lookup_handle(handle);
    if (!object)
        return nullptr;
    auto io = std::dynamic_pointer_cast<IoObject>(object);
    if (!io)
        SetLastError(ERROR_INVALID_HANDLE);
    return io;
}

// Joins the two halves into one 64-bit offset: OffsetHigh 1 with Offset 5 gives 4294967296 + 5 =
// 4294967301. The high half is widened before the shift, because shifting a 32-bit value by 32 is
// undefined.
off_t offset_of(const OVERLAPPED& overlapped)
{
    return static_cast<off_t>((static_cast<uint64_t>(overlapped.OffsetHigh) << 32) | overlapped.Offset);
}

// The standard handles: file objects over the process's descriptors 0-2,
// made at first use, which the process keeps open for its C library.
class StandardHandles {
public:
    // The index must be 0 to 2; GetStdHandle turns away the -1 of standard_index before it gets
    // here. The result is null if the descriptor was closed at first use.
    HANDLE get(int index)
    {
        // Held over both the test and the insertion, so that two threads asking at once cannot
        // make two handles for one descriptor.
        std::lock_guard lock(mutex_);
        if (!made_[index]) {
            // Set before the probe, so a descriptor found closed is not tried again: if the
            // process later opens something as descriptor 1, that does not become its standard
            // output handle.
            made_[index] = true;
            if (::fcntl(index, F_GETFD) >= 0) {
                FileObject::Opened opened;
                opened.fd = index;
                // Both directions are granted here. The descriptor's own open mode still decides,
                // and a transfer it refuses comes back as an errno error.
                opened.access = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
                // Makes the destructor skip its close, so closing the Windows handle leaves the
                // descriptor open.
                opened.owns_fd = false;
                handles_[index] = kernel::insert_handle(std::make_shared<FileObject>(std::move(opened)));
            }
        }
        return handles_[index];
    }

    // Replaces the slot without closing the handle that was in it; that one stays with whoever
    // holds it.
    void set(int index, HANDLE handle)
    {
        std::lock_guard lock(mutex_);
        // Marks the slot as made even if get has never run, otherwise the first get would
        // overwrite the caller's handle with a new one.
        made_[index] = true;
        handles_[index] = handle;
    }

private:
    std::mutex mutex_;
    bool made_[3] = {};
    HANDLE handles_[3] = {};
};

// The instance is never destroyed, so calls made while static destructors run still find it.
// Initialisation of a function's static is thread-safe in C++.
StandardHandles& standard_handles()
{
    static auto* instance = new StandardHandles;
    return *instance;
}

// Gives the descriptor number that also indexes the arrays of StandardHandles, or -1 for an
// unknown constant, which callers must check first.
int standard_index(DWORD which)
{
    switch (which) {
    case STD_INPUT_HANDLE: return 0;
    case STD_OUTPUT_HANDLE: return 1;
    case STD_ERROR_HANDLE: return 2;
    default: return -1;
    }
}

}  // namespace

// Runs when the last shared pointer goes. A call in another thread that has looked the object up
// keeps the descriptor open until it returns, even if the handle is closed meanwhile.
FileObject::~FileObject()
{
    if (opened_.owns_fd && opened_.fd >= 0)
        ::close(opened_.fd);
    // Only opens that the machine server made carry an id. The server learns here that the open
    // has ended and whether data was written through it.
    if (opened_.open_id) {
        protocol::FileClose::Args args;
        args.open_id = opened_.open_id;
        args.written = written_.load();
        machine::call<protocol::FileClose>(args);
    }
}

// Both tests look at specific file rights, so the mask must have its generic rights expanded
// beforehand, as CreateFileW does: GENERIC_READ by itself does not contain the FILE_READ_DATA bit.
bool FileObject::can_read() const { return (opened_.access & FILE_READ_DATA) != 0; }
bool FileObject::can_write() const { return (opened_.access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0; }

// Reads at the OVERLAPPED offset if one is given, else at the descriptor's own position, and
// finishes before returning either way. On failure `done` still tells how many bytes had arrived.
BOOL FileObject::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    *done = 0;
    if (opened_.directory)
        return fail(ERROR_INVALID_FUNCTION, FALSE);
    if (!can_read())
        return fail(ERROR_ACCESS_DENIED, FALSE);
    // -1 stands for "use the current position" and selects read instead of pread below.
    off_t at = overlapped ? offset_of(*overlapped) : -1;
    auto* out = static_cast<char*>(buffer);
    DWORD total = 0;
    // A disk file is read until the request is filled or the file ends, since one call may return
    // less. With 60 bytes left and a size of 100, the first pass gets 60, the second 0, and the
    // call succeeds with 60.
    while (total < size) {
        ssize_t n = at >= 0 ? ::pread(opened_.fd, out + total, size - total, at + total)
                            : ::read(opened_.fd, out + total, size - total);
        if (n < 0) {
            // A signal interrupted the call before any data moved, so the same range is tried
            // again.
            if (errno == EINTR)
                continue;
            *done = total;
            return fail(last_errno(), FALSE);
        }
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
        // Pipes and terminals answer with what they have.
        if (file_type() != FILE_TYPE_DISK)
            break;
    }
    *done = total;
    // pread leaves the file position alone, so it is moved past the data by hand; a following read
    // without OVERLAPPED then continues from there.
    if (overlapped) {
        ::lseek(opened_.fd, at + total, SEEK_SET);
        overlapped->Internal = 0;
        overlapped->InternalHigh = total;
    }
    return TRUE;
}

// Mirrors read, but loops until all bytes are written, whatever the file type.
BOOL FileObject::write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    *done = 0;
    if (opened_.directory)
        return fail(ERROR_INVALID_FUNCTION, FALSE);
    if (!can_write())
        return fail(ERROR_ACCESS_DENIED, FALSE);
    // For an append-only handle this value is replaced by the end of the file, so an offset given
    // by the caller is ignored. On a pipe that lseek fails with -1, which selects the plain write
    // below.
    off_t at = overlapped ? offset_of(*overlapped) : -1;
    // A handle that may only append writes at the end.
    if (!(opened_.access & FILE_WRITE_DATA))
        at = ::lseek(opened_.fd, 0, SEEK_END);
    const auto* in = static_cast<const char*>(buffer);
    DWORD total = 0;
    while (total < size) {
        ssize_t n = at >= 0 ? ::pwrite(opened_.fd, in + total, size - total, at + total)
                            : ::write(opened_.fd, in + total, size - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *done = total;
            return fail(last_errno(), FALSE);
        }
        total += static_cast<DWORD>(n);
    }
    *done = total;
    // pwrite does not move the position either. This also covers appends without OVERLAPPED, hence
    // the test on `at` instead of on the pointer.
    if (at >= 0)
        ::lseek(opened_.fd, at + total, SEEK_SET);
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = total;
    }
    // A write of zero bytes does not count as a change, so the destructor does not report one.
    if (size)
        written_ = true;
    return TRUE;
}

// Asks the host each time instead of keeping the answer. read relies on it to decide whether a
// short answer ends the request.
DWORD FileObject::file_type() const
{
    struct stat st {};
    if (::fstat(opened_.fd, &st) != 0)
        return FILE_TYPE_UNKNOWN;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL FileObject::flush()
{
    if (!can_write())
        return fail(ERROR_ACCESS_DENIED, FALSE);
    // Pipes and terminals have nothing to sync and succeed at once. EINVAL is what fsync gives for
    // a descriptor that does not support syncing, and it counts as success too.
    if (file_type() == FILE_TYPE_DISK && ::fsync(opened_.fd) != 0 && errno != EINVAL)
        return fail(last_errno(), FALSE);
    return TRUE;
}

// The descriptor is only lent: the object's reference ends on return, so the caller must keep the
// handle open while using it and must not close the descriptor. `access` may be null and is left
// alone on failure.
int host_fd_of_handle(HANDLE file, DWORD* access)
{
    auto object = file_of(file);
    if (!object)
        return -1;
    if (access)
        *access = object->access();
    return object->fd();
}

// Takes nanoseconds since the host's epoch, which may be negative for times before it.
FILETIME filetime_of_host_ns(int64_t ns)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    // Division truncates toward zero, but a timespec needs nanoseconds from 0 to 999999999. For -1
    // ns the division gives 0 s and -1 ns, which becomes -1 s and 999999999 ns.
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    auto value = static_cast<uint64_t>(kernel::host_to_machine_filetime(t));
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Adds the null check that resolve_path cannot make on a string. It returns the error code and
// leaves setting the last error to the caller.
DWORD resolve_for_use(LPCWSTR path, ResolvedPath& out)
{
    if (!path)
        return ERROR_PATH_NOT_FOUND;
    return resolve_path(kernel::wide_string(path), out);
}

}  // namespace vnx2::files

using namespace vnx2;
using files::fail;

extern "C" {

// Works out the full name, hands device names to their opener, and has the machine server open the
// rest. The server passes back a descriptor, which a FileObject then owns behind the new handle.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flags_and_attributes, HANDLE)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::u16string full;
    DWORD error = 0;
    if (!files::full_windows_path(kernel::wide_string(name), full, &error))
        return fail(error, INVALID_HANDLE_VALUE);
    // Names without a drive never reach the server. Without a matching opener, a UNC name reports
    // a bad network path and the others a missing file.
    if (files::path_kind(full) != files::PathKind::Drive) {
        if (const auto* opener = files::find_device_opener(full))
            return (*opener)(full, access, share, disposition, flags_and_attributes);
        return fail(files::path_kind(full) == files::PathKind::Unc ? ERROR_BAD_NETPATH : ERROR_FILE_NOT_FOUND,
                    INVALID_HANDLE_VALUE);
    }
    files::ResolvedPath resolved;
    error = files::resolve_path(full, resolved);
    if (error != ERROR_SUCCESS)
        return fail(error, INVALID_HANDLE_VALUE);
    protocol::FileOpen::Args args;
    args.host = resolved.host;
    args.access = access;
    args.share = share;
    args.disposition = disposition;
    args.flags = flags_and_attributes;
    auto reply = machine::call<protocol::FileOpen>(args);
    // Success must bring exactly one descriptor. Descriptors received with any other answer belong
    // to this process by now, so they are closed to avoid leaking them.
    if (reply.status != 0 || reply.file.list.size() != 1) {
        for (int fd : reply.file.list)
            ::close(fd);
        return fail(reply.status ? reply.status : static_cast<DWORD>(ERROR_GEN_FAILURE), INVALID_HANDLE_VALUE);
    }
    files::FileObject::Opened opened;
    opened.fd = reply.file.list[0];
    // Generic rights are expanded here because the later checks test single file rights.
    // Delete-on-close adds DELETE to the rights the handle records.
    opened.access = files::map_generic_file_access(access) |
                    ((flags_and_attributes & FILE_FLAG_DELETE_ON_CLOSE) ? DELETE : 0);
    opened.open_id = reply.open_id;
    opened.directory = reply.directory;
    opened.windows_path = resolved.windows;
    opened.host_path = resolved.host;
    HANDLE handle = kernel::insert_handle(std::make_shared<files::FileObject>(std::move(opened)));
    // Callers of CreateFileW compare against INVALID_HANDLE_VALUE, so the null of a failed
    // insertion must not get through.
    if (!handle)
        return INVALID_HANDLE_VALUE;
    // Success also sets the last error: callers of these two dispositions read
    // ERROR_ALREADY_EXISTS to learn that the file was there before.
    bool overwrote = reply.existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(overwrote ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags_and_attributes, HANDLE template_file)
{
    if (!name)
        return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::u16string wide = files::from_ansi(name);
    return CreateFileW(wide.c_str(), access, share, security, disposition, flags_and_attributes, template_file);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    // A local count is used because the caller may pass a null `done`, while the object's read
    // needs a place to write. The count is copied out on failure too, so partial transfers show.
    DWORD count = 0;
    if (done)
        *done = 0;
    auto io = files::io_of(file);
    if (!io)
        return FALSE;
    // A null buffer is accepted for a size of zero, where nothing is copied.
    if (!buffer && size)
        return fail(ERROR_NOACCESS, FALSE);
    BOOL ok = io->read(buffer, size, &count, overlapped);
    if (done)
        *done = count;
    return ok;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    DWORD count = 0;
    if (done)
        *done = 0;
    auto io = files::io_of(file);
    if (!io)
        return FALSE;
    if (!buffer && size)
        return fail(ERROR_NOACCESS, FALSE);
    BOOL ok = io->write(buffer, size, &count, overlapped);
    if (done)
        *done = count;
    return ok;
}

// Turns every method into an absolute target first, so a negative result is refused before the
// pointer moves. With a 100-byte file, FILE_END and -20 give 80; -120 gives -20 and
// ERROR_NEGATIVE_SEEK.
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_position, DWORD method)
{
    auto object = files::file_of(file);
    if (!object)
        return FALSE;
    off_t base = 0;
    switch (method) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT:
        base = ::lseek(object->fd(), 0, SEEK_CUR);
        break;
    case FILE_END: {
        struct stat st {};
        ::fstat(object->fd(), &st);
        base = st.st_size;
        break;
    }
    default:
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (base < 0)
        return fail(files::last_errno(), FALSE);
    int64_t target = static_cast<int64_t>(base) + distance.QuadPart;
    if (target < 0)
        return fail(ERROR_NEGATIVE_SEEK, FALSE);
    if (::lseek(object->fd(), static_cast<off_t>(target), SEEK_SET) < 0)
        return fail(files::last_errno(), FALSE);
    if (new_position)
        new_position->QuadPart = target;
    return TRUE;
}

// Packs the split distance into 64 bits and leaves the move to SetFilePointerEx.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method)
{
    auto object = files::file_of(file);
    if (!object)
        return INVALID_SET_FILE_POINTER;
    LARGE_INTEGER move;
    // With a high part, the low part is unsigned: high -1 and low -16 combine to
    // 0xFFFFFFFFFFFFFFF0, which is -16 again. Without one, the low part alone is sign-extended.
    if (distance_high)
        move.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                              static_cast<uint32_t>(distance));
    else
        move.QuadPart = distance;
    // Without a high part the new position must fit in 32 bits; check
    // before moving so that the pointer stays put on failure.
    off_t before = ::lseek(object->fd(), 0, SEEK_CUR);
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file, move, &position, method))
        return INVALID_SET_FILE_POINTER;
    // The target is known only after the move, so a position above 4294967295 is undone by going
    // back to the earlier one.
    if (!distance_high && position.QuadPart > 0xFFFFFFFFLL) {
        ::lseek(object->fd(), before, SEEK_SET);
        return fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
    if (distance_high)
        *distance_high = static_cast<LONG>(position.QuadPart >> 32);
    // The low part may be 0xFFFFFFFF legitimately: callers tell by the error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position.QuadPart);
}

// Cuts or extends the file to the current position, so callers seek first. The right to append
// alone is not enough.
BOOL WINAPI SetEndOfFile(HANDLE file)
{
    auto object = files::file_of(file);
    if (!object)
        return FALSE;
    if (!(object->access() & FILE_WRITE_DATA) || object->directory())
        return fail(ERROR_ACCESS_DENIED, FALSE);
    off_t at = ::lseek(object->fd(), 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(object->fd(), at) != 0)
        return fail(files::last_errno(), FALSE);
    object->mark_written();
    return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    auto object = files::file_of(file);
    if (!object)
        return FALSE;
    if (!size)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    struct stat st {};
    if (::fstat(object->fd(), &st) != 0)
        return fail(files::last_errno(), FALSE);
    // Directories, pipes and devices report a size of 0 instead of the host's figure.
    size->QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (size_high)
        *size_high = static_cast<DWORD>(size.QuadPart >> 32);
    // A file of 4294967295 bytes returns the same value as INVALID_FILE_SIZE; the cleared error
    // lets callers tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

DWORD WINAPI GetFileType(HANDLE file)
{
    auto io = files::io_of(file);
    if (!io)
        return FILE_TYPE_UNKNOWN;
    DWORD type = io->file_type();
    // FILE_TYPE_UNKNOWN is both a valid answer and the failure value, so the error is cleared once
    // the handle has proved good.
    SetLastError(ERROR_SUCCESS);
    return type;
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    auto io = files::io_of(file);
    if (!io)
        return FALSE;
    return io->flush();
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access, LPFILETIME last_write)
{
    auto object = files::file_of(file);
    if (!object)
        return FALSE;
    struct stat st {};
    if (::fstat(object->fd(), &st) != 0)
        return fail(files::last_errno(), FALSE);
    int64_t written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    int64_t kept = 0;
    // The host's stat gives access and write times, but the creation time comes from the server.
    // It is asked only if the caller wants that time and the handle has an open id.
    if (creation && object->open_id()) {
        protocol::FileStat::Args args;
        args.open_id = object->open_id();
        auto reply = machine::call<protocol::FileStat>(args);
        if (reply.status != 0)
            return fail(reply.status, FALSE);
        kept = reply.creation_time;
    }
    if (creation)
        *creation = files::creation_filetime(kept, written);
    if (last_access)
        *last_access = files::filetime_of_host_ns(static_cast<int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec);
    if (last_write)
        *last_write = files::filetime_of_host_ns(written);
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write)
{
    auto object = files::file_of(file);
    if (!object)
        return FALSE;
    if (!(object->access() & FILE_WRITE_ATTRIBUTES))
        return fail(ERROR_ACCESS_DENIED, FALSE);
    // Zero and all ones leave a time as it is.
    auto given = [](const FILETIME* t) {
        return t && files::filetime_value(*t) != 0 && files::filetime_value(*t) != -1;
    };
    if (given(last_access) || given(last_write)) {
        timespec times[2];
        // UTIME_OMIT tells futimens to leave that entry alone, so setting just one of the two
        // times keeps the other.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_nsec = UTIME_OMIT;
        if (given(last_access))
            times[0] = kernel::machine_to_host_time(files::filetime_value(*last_access));
        if (given(last_write))
            times[1] = kernel::machine_to_host_time(files::filetime_value(*last_write));
        if (::futimens(object->fd(), times) != 0)
            return fail(files::last_errno(), FALSE);
    }
    // Comes after the host times, which stay changed if the server refuses. Without an open id the
    // creation time is left as it is and the call still succeeds.
    if (given(creation) && object->open_id()) {
        protocol::FileSetCreationTime::Args args;
        args.open_id = object->open_id();
        args.creation_time = files::filetime_value(*creation);
        auto reply = machine::call<protocol::FileSetCreationTime>(args);
        if (reply.status != 0)
            return fail(reply.status, FALSE);
    }
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    auto object = files::file_of(file);
    if (!object)
        return FALSE;
    if (!info)
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    struct stat st {};
    if (::fstat(object->fd(), &st) != 0)
        return fail(files::last_errno(), FALSE);
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    BY_HANDLE_FILE_INFORMATION out{};
    // A first answer from the file mode, used for handles without an open id or if the server call
    // fails. Unlike GetFileTime, this call does not fail along with the server.
    out.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    int64_t kept = 0;
    if (object->open_id()) {
        protocol::FileStat::Args args;
        args.open_id = object->open_id();
        auto reply = machine::call<protocol::FileStat>(args);
        if (reply.status == 0) {
            out.dwFileAttributes = reply.attributes;
            kept = reply.creation_time;
        }
    }
    out.ftCreationTime = files::creation_filetime(kept, ns(st.st_mtim));
    out.ftLastAccessTime = files::filetime_of_host_ns(ns(st.st_atim));
    out.ftLastWriteTime = files::filetime_of_host_ns(ns(st.st_mtim));
    out.dwVolumeSerialNumber = files::volume_serial_number();
    uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(size);
    out.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The inode number, split in two, serves as the file index; together with the volume serial
    // number it lets callers see whether two handles refer to the same file.
    out.nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
    out.nFileIndexLow = static_cast<DWORD>(st.st_ino);
    *info = out;
    return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD which)
{
    int index = files::standard_index(which);
    if (index < 0)
        return fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    // Null here means the process has no such standard descriptor, or that SetStdHandle stored
    // null; it is not reported as an error.
    return files::standard_handles().get(index);
}

BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle)
{
    int index = files::standard_index(which);
    if (index < 0)
        return fail(ERROR_INVALID_HANDLE, FALSE);
    files::standard_handles().set(index, handle);
    return TRUE;
}

}  // extern "C"
