// The table of device and network name spaces, and the NUL device.
#include "files/internal.h"
#include "files/io_object.h"
#include "files/names.h"
#include "files/share_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <deque>
#include <vector>

namespace vnx2::files {
namespace {

// Splits at backslashes after skipping the two leading ones: "\\.\NUL" gives "." and "NUL". A
// trailing backslash leaves an empty last component, which find() relies on to recognise an
// open-ended prefix.
std::vector<std::u16string> components_of(std::u16string_view path)
{
    std::vector<std::u16string> out;
    std::u16string current;
    for (size_t i = 2; i < path.size(); ++i) {
        if (path[i] == u'\\') {
            out.push_back(current);
            current.clear();
        } else {
            current += path[i];
        }
    }
    out.push_back(current);
    return out;
}

struct Namespace {
    std::vector<std::u16string> components;  // a trailing "" when the prefix ends with "\"
    DeviceOpener opener;
};

class DeviceTable {
public:
    void add(std::u16string prefix, DeviceOpener opener)
    {
        std::lock_guard lock(mutex_);
        namespaces_.push_back({components_of(prefix), std::move(opener)});
    }

    // Returns the opener of a matching namespace, or null when there is none. The pointer is used
    // after the lock is released, so entries must stay in place.
    const DeviceOpener* find(std::u16string_view path)
    {
        std::lock_guard lock(mutex_);
        auto parts = components_of(path);
        const Namespace* best = nullptr;
        for (const auto& ns : namespaces_) {
            const auto& want = ns.components;
            // An open-ended prefix needs at least one component beyond its fixed ones: "\\a\b\"
            // takes "\\a\b\c" but not "\\a\b". Other prefixes need exactly as many components as
            // the path.
            bool open_ended = !want.empty() && want.back().empty();
            size_t fixed = open_ended ? want.size() - 1 : want.size();
            if (open_ended ? parts.size() <= fixed : parts.size() != fixed)
                continue;
            bool match = true;
            // "*" stands for any one component; the rest compare without regard to case, so
            // "\\.\nul" finds NUL too.
            for (size_t i = 0; i < fixed && match; ++i)
                match = want[i] == u"*" || names_equal(want[i], parts[i]);
            if (match && (!best || fixed > best->components.size()))
                best = &ns;
        }
        // Openers live as long as the process: registrations are never removed.
        return best ? &best->opener : nullptr;
    }

private:
    std::mutex mutex_;
    std::deque<Namespace> namespaces_;  // stable addresses for find()
};

// Built on first use, so registrations made during static initialisation find it ready whatever
// the order of the source files. It is never deleted, which keeps the openers valid through
// process exit.
DeviceTable& table()
{
    static auto* instance = new DeviceTable;
    return *instance;
}

// The host descriptor is opened for both directions; the access the caller asked for is recorded
// in the FileObject, which takes the descriptor over.
HANDLE open_null_device(const std::u16string&, DWORD access, DWORD, DWORD, DWORD)
{
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FileObject::Opened opened;
    opened.fd = fd;
    opened.access = map_generic_file_access(access);
    opened.windows_path = u"\\\\.\\NUL";
    HANDLE handle = kernel::insert_handle(std::make_shared<FileObject>(std::move(opened)));
    return handle ? handle : INVALID_HANDLE_VALUE;
}

// The initialiser is run for its side effect: it registers NUL while the program's statics are set
// up.
[[maybe_unused]] const bool null_registered = [] {
    register_device_namespace(u"\\\\.\\NUL", &open_null_device);
    return true;
}();

}  // namespace

void register_device_namespace(std::u16string prefix, DeviceOpener opener)
{
    table().add(std::move(prefix), std::move(opener));
}

const DeviceOpener* find_device_opener(std::u16string_view full_path) { return table().find(full_path); }

}  // namespace vnx2::files
