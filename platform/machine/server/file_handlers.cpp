// The machine's file state: every open of a file by any process (for share
// modes and delete-on-close), the images processes have mapped, and the
// attributes and creation times the platform keeps. Operations that change
// names (delete, move, folders) run here, under the same lock as the
// checks, so that no process slips between a check and the change.
#include "machine/server/boot.h"
#include "machine/server/handlers.h"
#include "machine/server/server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "files/attribute_store.h"
#include "files/host_errors.h"
#include "files/host_paths.h"
#include "files/pending_renames.h"
#include "files/share_modes.h"
#include "registry/store/registry_store.h"

#include <winbase/file.h>
#include <winerror.h>
#include <winnt.h>

namespace vnx2::server {
namespace {

using files::FileState;

// Attributes a file keeps; DIRECTORY comes from the host, NORMAL means none.
constexpr uint32_t kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Nanoseconds in one integer: 2 s and 5 ns become 2000000005.
int64_t ns_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t clock_ns(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return ns_of(t);
}

// The machine clock as the clients see it, for the creation times the
// server stamps: machine FILETIME from the boot instant and the time scale.
class MachineClock {
public:
    explicit MachineClock(const machine::MachineInfo& info)
        : boot_monotonic_ns_(info.boot_monotonic_ns), boot_filetime_(info.boot_filetime), scale_(info.time_scale)
    {
    }

    // Scales the monotonic time since boot, then divides by 100 because FILETIME counts 100 ns
    // units. Three seconds after boot at scale 2.0 add 3000000000 * 2 / 100 = 60000000 units, six
    // machine seconds. Host wall-clock changes do not affect it.
    int64_t now() const
    {
        return boot_filetime_ +
               static_cast<int64_t>(static_cast<double>(clock_ns(CLOCK_MONOTONIC) - boot_monotonic_ns_) * scale_) / 100;
    }

    // A host wall-clock instant (a file's write time) in machine time.
    int64_t of_host(int64_t host_ns) const
    {
        // Finds the wall-clock instant of boot by taking the time since boot off the present. With
        // the wall clock at 1000 s and 30 s since boot, that is 970 s; a file written at 960 s
        // lies 10 s before boot and, at scale 2.0, gets a time 20 machine seconds before
        // boot_filetime_.
        int64_t host_at_boot = clock_ns(CLOCK_REALTIME) - (clock_ns(CLOCK_MONOTONIC) - boot_monotonic_ns_);
        return boot_filetime_ + static_cast<int64_t>(static_cast<double>(host_ns - host_at_boot) * scale_) / 100;
    }

private:
    int64_t boot_monotonic_ns_;
    int64_t boot_filetime_;
    double scale_;
};

// Identifies a file by device and inode, so hard links and renamed paths still meet the same
// opens, images and pending deletes. The ordering lets it serve as a key in the maps and
// multisets.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileKey&) const = default;
};

FileKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The server's record of one open. It holds no descriptor: that goes to the client in the FileOpen
// reply, and this record lives until close_open removes it.
struct OpenFile {
    uint32_t pid = 0;
    FileKey key;
    uint32_t access = 0;  // specific rights
    uint32_t share = 0;
    // Acted on when this open closes, not before; the file then goes once no other open remains.
    bool delete_on_close = false;
    std::string host;  // follows renames
};

// Works on the text alone: "/a/b" gives "/a", while "/a" and a name without a slash both give an
// empty string.
std::string parent_of(const std::string& host)
{
    auto slash = host.rfind('/');
    return slash == std::string::npos ? std::string() : host.substr(0, slash);
}

// Strictly below: a folder is not below itself, and the slash test keeps "/a/bc" from counting as
// below "/a/b".
bool below(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Folders below C:\ that only administrators may add to.
bool protected_for_users(const std::string& relative)
{
    // The literals below are upper case and compared exactly, so the path has to be folded first.
    std::u16string path = files::fold_name(from_utf8(relative));
    auto within = [&](std::u16string_view folder) {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u'/';
    };
    // Has to come before the general WINDOWS test, which would otherwise protect the temporary
    // folder too.
    if (within(u"/WINDOWS/TEMP") || path == u"/WINDOWS/TEMP")
        return false;
    return within(u"/WINDOWS") || within(u"/PROGRAM FILES") || within(u"/DOCUMENTS AND SETTINGS/ALL USERS");
}

// Holds the opens, pending deletes and mapped images of all processes, next to the stored
// attributes. Its methods take no lock, apart from process_ended: a handler locks mutex() once and
// keeps it across its checks, the host call and the bookkeeping. Since the mutex is not recursive,
// process_ended must not be reached by a thread that already holds it.
class FileSubsystem final : public Subsystem {
public:
    explicit FileSubsystem(Server& server)
        : drive_(files::canonical_host_path(server.root() + "/drive_c")),
          store_(server.root() + "/files.state"),
          clock_(server.machine_info(false))
    {
        server.on_process_exit([this](uint32_t pid) { process_ended(pid); });
        // Numbers differ from one boot to the next, so that a handle kept
        // across a restart cannot close another's open.
        next_open_id_ = static_cast<uint64_t>(clock_ns(CLOCK_REALTIME)) << 8;
    }

    std::mutex& mutex() { return mutex_; }
    files::AttributeStore& store() { return store_; }

    // The path below the drive's folder ("/WINDOWS/win.ini"), or nothing for
    // a host path outside the machine's drive.
    bool relative_path(const std::string& host, std::string& relative) const
    {
        // An empty drive_ refuses every path, so nothing is served when the drive folder could not
        // be resolved.
        if (drive_.empty() || !files::host_path_within(host, drive_))
            return false;
        // A link inside the drive may not lead out of it.
        std::string canonical = files::canonical_host_path(host);
        // A path that does not resolve, such as a file about to be created, is judged by its
        // parent, which must resolve to a place inside the drive.
        if (canonical.empty()) {
            std::string parent = files::canonical_host_path(parent_of(host));
            if (parent.empty() || !files::host_path_within(parent, drive_))
                return false;
        } else if (!files::host_path_within(canonical, drive_)) {
            return false;
        }
        // Keeps the leading slash, and the drive's own folder gives an empty string, which callers
        // test for to protect the root. The result is cut from the path as given, not from the
        // resolved one, so attributes stay with the name used.
        relative = host.substr(drive_.size());
        return true;
    }

    const std::string& drive() const { return drive_; }

    uint32_t attributes_of(const std::string& relative, const struct stat& st) const
    {
        auto state = store_.find(relative);
        // With no record a file reads as ARCHIVE and a folder as plain DIRECTORY. A record holding
        // 0 is different: the file then reads as NORMAL.
        uint32_t attributes = state ? state->attributes : (S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE);
        attributes &= kKeptAttributes;
        if (S_ISDIR(st.st_mode))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    }

    // The creation time kept, else 0: the write time stands in.
    int64_t creation_of(const std::string& relative) const
    {
        auto state = store_.find(relative);
        return state ? state->creation_time : 0;
    }

    const MachineClock& clock() const { return clock_; }

    bool read_only(const std::string& relative) const
    {
        auto state = store_.find(relative);
        return state && (state->attributes & FILE_ATTRIBUTE_READONLY);
    }

    // Reads the record first so that a stored creation time survives. NORMAL is not a kept bit, so
    // setting it alone stores 0; that record then replaces the ARCHIVE default.
    void set_attributes(const std::string& relative, uint32_t attributes)
    {
        FileState state = store_.find(relative).value_or(FileState{});
        state.attributes = attributes & kKeptAttributes;
        store_.set(relative, state);
    }

    // Looks through every process, since one mapping anywhere is enough to block writing or
    // deleting the file.
    bool image_in_use(const FileKey& key) const
    {
        for (const auto& [pid, images] : images_)
            if (images.count(key))
                return true;
        return false;
    }

    // Whether some open of the file refuses an open for (access, share).
    bool share_conflict(const FileKey& key, uint32_t access, uint32_t share) const
    {
        // Each live open's access and share are weighed against the requested pair, and one
        // mismatch is enough. Opens of the calling process count like any others.
        for (const auto& [id, open] : opens_)
            if (open.key == key && !files::shares_compatible(open.access, open.share, access, share))
                return true;
        return false;
    }

    bool has_opens(const FileKey& key) const
    {
        for (const auto& [id, open] : opens_)
            if (open.key == key)
                return true;
        return false;
    }

    // Compares host path text, which is right only because renamed() keeps the paths of live opens
    // current.
    bool opens_below(const std::string& folder) const
    {
        for (const auto& [id, open] : opens_)
            if (below(open.host, folder))
                return true;
        return false;
    }

    // While a key is listed, FileOpen refuses new opens, so the existing ones can only run out.
    bool delete_pending(const FileKey& key) const { return pending_deletes_.count(key) != 0; }

    uint64_t add_open(OpenFile open)
    {
        uint64_t id = next_open_id_++;
        opens_.emplace(id, std::move(open));
        return id;
    }

    // Another process's id is treated like an unknown one. The pointer is good only until that
    // open is closed, so it must not be used after the lock is released.
    const OpenFile* find_open(uint64_t id, uint32_t pid) const
    {
        auto it = opens_.find(id);
        return (it == opens_.end() || it->second.pid != pid) ? nullptr : &it->second;
    }

    void close_open(uint64_t id, uint32_t pid, bool written)
    {
        auto it = opens_.find(id);
        if (it == opens_.end() || it->second.pid != pid)
            return;
        // Taken out before the erase because its fields are needed below. The erase must precede
        // finish_pending_delete, whose has_opens would otherwise still count this open and keep
        // the file.
        OpenFile open = std::move(it->second);
        opens_.erase(it);
        std::string relative;
        if (written && relative_path(open.host, relative)) {
            struct stat st {};
            // The path may by now name another file, so the key has to match before the archive
            // bit is touched.
            if (::stat(open.host.c_str(), &st) == 0 && key_of(st) == open.key && S_ISREG(st.st_mode)) {
                FileState state = store_.find(relative).value_or(FileState{FILE_ATTRIBUTE_ARCHIVE, 0});
                if (!(state.attributes & FILE_ATTRIBUTE_ARCHIVE)) {
                    state.attributes |= FILE_ATTRIBUTE_ARCHIVE;
                    store_.set(relative, state);
                }
            }
        }
        // Marks the file even if others still hold it; the last of them to close removes it.
        if (open.delete_on_close)
            pending_deletes_[open.key] = open.host;
        // Runs on each close, not just for delete-on-close opens, because an earlier FileDelete or
        // another open may have marked the file.
        finish_pending_delete(open.key);
    }

    // Marks a file for deletion once its last open closes (a delete while
    // others hold it with FILE_SHARE_DELETE, or delete-on-close).
    void delete_when_closed(const FileKey& key, const std::string& host)
    {
        // A repeated mark just replaces the path. The attempt straight after covers a file that no
        // longer has opens.
        pending_deletes_[key] = host;
        finish_pending_delete(key);
    }

    void renamed(const std::string& from, const std::string& to)
    {
        // Handles the renamed path itself and everything beneath it. Moving "/d/a" to "/d/b" turns
        // "/d/a/x" into "/d/b" plus "/x", and leaves "/d/ab" alone.
        auto moved = [&](std::string& path) {
            if (path == from)
                path = to;
            else if (below(path, from))
                path = to + path.substr(from.size());
        };
        for (auto& [id, open] : opens_)
            moved(open.host);
        // Pending deletes are found by key but carried out by path, so without this the file would
        // escape deletion under its new name.
        for (auto& [key, path] : pending_deletes_)
            moved(path);
    }

    void image_use(uint32_t pid, const FileKey& key, bool in_use)
    {
        // Creates an empty set for a process not seen before; the check at the end drops it again,
        // so a release without a matching use leaves nothing behind.
        auto& images = images_[pid];
        if (in_use) {
            images.insert(key);
        } else if (auto it = images.find(key); it != images.end()) {
            // Erasing through the iterator removes one use. Erasing by key would drop them all,
            // and an image mapped twice would look free after one release.
            images.erase(it);
        }
        if (images.empty())
            images_.erase(pid);
    }

    // One delayed operation of the last boot; one that fails is skipped.
    void carry_out(const files::PendingRename& entry)
    {
        files::HostMapping source, target;
        if (!map_windows_path(files::windows_path_of_entry(entry.source), source) || !source.exists)
            return;
        std::string source_relative = source.host.substr(drive_.size());
        // The drive's own folder can be neither deleted nor moved.
        if (source_relative.empty())
            return;
        // An empty target means delete. rmdir takes only an empty folder, so one that still has
        // contents stays, along with its stored attributes.
        if (entry.target.empty()) {
            if (source.is_directory ? ::rmdir(source.host.c_str()) == 0 : ::unlink(source.host.c_str()) == 0)
                store_.remove_tree(source_relative);
            return;
        }
        if (!map_windows_path(files::windows_path_of_entry(entry.target), target) || target.host == drive_)
            return;
        // An existing target is replaced only when the entry asks for it; a target that maps to
        // the source's own path is no obstacle.
        if (target.exists && target.host != source.host && !files::replaces_target(entry.target))
            return;
        // Stored attributes follow only after the rename succeeds, so a failure leaves names and
        // records in agreement.
        if (::rename(source.host.c_str(), target.host.c_str()) == 0)
            store_.move_tree(source_relative, target.host.substr(drive_.size()));
    }

private:
    // Accepts paths on drive C only, the one drive that has a folder here. Success does not mean
    // the file exists: the caller reads out.exists for that.
    bool map_windows_path(const std::u16string& path, files::HostMapping& out) const
    {
        char16_t drive = 0;
        std::vector<std::u16string> components;
        if (drive_.empty() || !files::split_drive_path(path, drive, components) || drive != u'C')
            return false;
        return files::map_on_host(drive_, components, out) == files::host_error::kSuccess;
    }

    void finish_pending_delete(const FileKey& key)
    {
        auto it = pending_deletes_.find(key);
        // Does nothing while an open remains; the close of that open leads here again.
        if (it == pending_deletes_.end() || has_opens(key))
            return;
        std::string host = it->second;
        // Removed before the attempt, so a delete that the host refuses is dropped rather than
        // retried.
        pending_deletes_.erase(it);
        struct stat st {};
        std::string relative;
        // The key is checked again so that a different file that has since taken the path is not
        // deleted in its place.
        if (::lstat(host.c_str(), &st) == 0 && key_of(st) == key && relative_path(host, relative)) {
            if (S_ISDIR(st.st_mode) ? ::rmdir(host.c_str()) == 0 : ::unlink(host.c_str()) == 0)
                store_.remove_tree(relative);
        }
    }

    void process_ended(uint32_t pid)
    {
        std::lock_guard lock(mutex_);
        // Ids are gathered first because close_open erases from opens_, which would invalidate the
        // loop's iterator.
        std::vector<uint64_t> ids;
        for (const auto& [id, open] : opens_)
            if (open.pid == pid)
                ids.push_back(id);
        // Takes the normal close path, so delete-on-close also works for a process that ended
        // without closing. Passing false means no archive bit is set on this path.
        for (uint64_t id : ids)
            close_open(id, pid, false);
        images_.erase(pid);
    }

    // Guards the store and the maps below, and is held across the host calls that depend on them.
    std::mutex mutex_;
    std::string drive_;
    files::AttributeStore store_;
    MachineClock clock_;
    std::map<uint64_t, OpenFile> opens_;
    // Replaced in the constructor by a clock-based start. It only goes up, so an id is not given
    // out again after its open closes.
    uint64_t next_open_id_ = 1;
    // From file identity to the host path that will be removed.
    std::map<FileKey, std::string> pending_deletes_;
    // A multiset per process, because the same image may be in use several times and each use is
    // released separately.
    std::map<uint32_t, std::multiset<FileKey>> images_;
};

FileSubsystem& files_of(Session& session) { return session.server.subsystem<FileSubsystem>(); }

// Reads errno, so it has to be called before another call can overwrite it.
uint32_t errno_status() { return files::win32_error_of_errno(errno); }

// A missing file, or a missing folder on the way to it.
uint32_t missing_status(const std::string& host)
{
    // Looks only at the parent, so it is meaningful once the caller knows the path itself is
    // absent: FILE_NOT_FOUND if the parent is a folder, PATH_NOT_FOUND if not.
    struct stat st {};
    std::string parent = parent_of(host);
    return (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

// Refusals come first, then the host open, then the stored attributes and the open's record. The
// order matters: nothing on disk or in the tables changes until all the checks have passed, and
// the lock is held throughout, so two conflicting opens cannot both get through.
protocol::FileOpen::Reply handle(Session& session, protocol::FileOpen::Args& args)
{
    protocol::FileOpen::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string relative;
    if (!files.relative_path(args.host, relative)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat st {};
    bool exists = ::stat(args.host.c_str(), &st) == 0;
    if (!exists) {
        // A missing folder is reported whatever the disposition; a missing file is left to the
        // switch, since some dispositions create it.
        if (missing_status(args.host) == ERROR_PATH_NOT_FOUND) {
            reply.status = ERROR_PATH_NOT_FOUND;
            return reply;
        }
    }
    uint32_t disposition = args.disposition;
    switch (disposition) {
    case CREATE_NEW:
        if (exists) {
            reply.status = ERROR_FILE_EXISTS;
            return reply;
        }
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        if (!exists) {
            reply.status = ERROR_FILE_NOT_FOUND;
            return reply;
        }
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        break;
    default:
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    // The masks and share checks below work on specific rights, so the generic ones have to be
    // translated first.
    uint32_t access = files::map_generic_file_access(args.access);
    bool delete_on_close = (args.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (delete_on_close)
        access |= DELETE;
    // CREATE_ALWAYS on a missing file is a plain creation, not a truncation.
    bool truncating = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    // DELETE counts as writing here, so delete-on-close is refused for a read-only file or a
    // mapped image even when only reading was asked for.
    bool writing = (access & (files::kWriteRights | DELETE)) || truncating;
    if (disposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    // The flags argument carries attributes as well; this mask picks out those that can be kept. A
    // HIDDEN file overwritten with only ARCHIVE is refused further down, while HIDDEN | ARCHIVE
    // passes that test.
    uint32_t new_attributes = args.flags & kKeptAttributes;
    bool directory = exists && S_ISDIR(st.st_mode);
    if (exists) {
        FileKey key = key_of(st);
        if (directory) {
            // A folder opens only with backup semantics, and never for writing or truncation.
            if (!(args.flags & FILE_FLAG_BACKUP_SEMANTICS) || truncating || (access & files::kWriteRights)) {
                reply.status = ERROR_ACCESS_DENIED;
                return reply;
            }
        } else {
            uint32_t held = files.attributes_of(relative, st);
            if ((held & FILE_ATTRIBUTE_READONLY) && writing) {
                reply.status = ERROR_ACCESS_DENIED;
                return reply;
            }
            // Overwriting keeps no hidden or system file unless the caller
            // asks for the same attributes.
            if (disposition == CREATE_ALWAYS &&
                (held & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~new_attributes)) {
                reply.status = ERROR_ACCESS_DENIED;
                return reply;
            }
            if (writing && files.image_in_use(key)) {
                reply.status = ERROR_SHARING_VIOLATION;
                return reply;
            }
        }
        // A file already marked for deletion takes no new opens, whatever share mode they offer.
        if (files.delete_pending(key)) {
            reply.status = ERROR_ACCESS_DENIED;
            return reply;
        }
        // Truncation destroys data even if the caller asked only to read, so it is checked as a
        // write against the other opens.
        uint32_t share_access = access | (truncating ? FILE_WRITE_DATA : 0);
        if (files.share_conflict(key, share_access, args.share)) {
            reply.status = ERROR_SHARING_VIOLATION;
            return reply;
        }
        // The widened access is what gets recorded, so later opens are tested against the write as
        // well.
        access = share_access;
    }

    int flags = O_CLOEXEC;
    if (directory)
        flags |= O_RDONLY | O_DIRECTORY;
    else
        flags |= (access & (files::kWriteRights)) || truncating ? O_RDWR : O_RDONLY;
    // O_EXCL makes the open fail if a file has appeared at the path since the stat, instead of
    // opening one that none of the checks saw.
    if (!exists)
        flags |= O_CREAT | O_EXCL;
    int fd = ::open(args.host.c_str(), flags, 0666);
    if (fd < 0) {
        // The existing cases were settled above, so ENOENT here points to a folder missing on the
        // way.
        reply.status = errno == EEXIST ? ERROR_FILE_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno_status();
        return reply;
    }
    // Truncates through the open descriptor. The status is taken before close, which could change
    // errno.
    if (truncating && ::ftruncate(fd, 0) != 0) {
        reply.status = errno_status();
        ::close(fd);
        return reply;
    }
    // The key comes from the descriptor, so it names the file really opened; a new file had no
    // earlier stat to take it from.
    struct stat opened {};
    ::fstat(fd, &opened);
    if (!exists) {
        // A new file gets ARCHIVE on top of the attributes asked for, and the machine's present
        // time as its creation time.
        files.store().set(relative, FileState{new_attributes | FILE_ATTRIBUTE_ARCHIVE, files.clock().now()});
    } else if (disposition == CREATE_ALWAYS) {
        // Only CREATE_ALWAYS replaces the attributes of an existing file; TRUNCATE_EXISTING and
        // OPEN_ALWAYS leave the record alone. If no creation time is stored, the write time from
        // the stat made before truncation stands in, because the truncation itself may have
        // changed it.
        FileState state = files.store().find(relative).value_or(FileState{});
        state.attributes = new_attributes | FILE_ATTRIBUTE_ARCHIVE;
        // An overwritten file keeps its creation time.
        if (!state.creation_time)
            state.creation_time = files.clock().of_host(ns_of(st.st_mtim));
        files.store().set(relative, state);
    }
    OpenFile open;
    open.pid = session.pid;
    open.key = key_of(opened);
    open.access = access;
    open.share = args.share;
    open.delete_on_close = delete_on_close;
    open.host = args.host;
    // The id is what the client passes back to close or query this open.
    reply.open_id = files.add_open(std::move(open));
    reply.existed = exists;
    reply.directory = directory;
    reply.file.list.push_back(fd);
    return reply;
}

protocol::FileClose::Reply handle(Session& session, protocol::FileClose::Args& args)
{
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    // An id that is unknown or belongs to another process is ignored, and the reply is the default
    // one either way.
    files.close_open(args.open_id, session.pid, args.written);
    return {};
}

protocol::FileStat::Reply handle(Session& session, protocol::FileStat::Args& args)
{
    protocol::FileStat::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string host = args.host;
    // A non-zero id takes precedence over the path. The recorded path follows renames, so a handle
    // still finds its file after a move.
    if (args.open_id) {
        const OpenFile* open = files.find_open(args.open_id, session.pid);
        if (!open) {
            reply.status = ERROR_INVALID_HANDLE;
            return reply;
        }
        host = open->host;
    }
    std::string relative;
    if (!files.relative_path(host, relative)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        reply.status = missing_status(host);
        return reply;
    }
    reply.attributes = files.attributes_of(relative, st);
    // Folders report 0, not the host's size for the directory itself.
    reply.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    reply.creation_time = files.creation_of(relative);
    reply.access_ns = ns_of(st.st_atim);
    reply.write_ns = ns_of(st.st_mtim);
    reply.links = static_cast<uint32_t>(st.st_nlink);
    reply.index = static_cast<uint64_t>(st.st_ino);
    return reply;
}

protocol::FileList::Reply handle(Session& session, protocol::FileList::Args& args)
{
    protocol::FileList::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string relative;
    if (!files.relative_path(args.folder, relative)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat folder {};
    if (::stat(args.folder.c_str(), &folder) != 0) {
        reply.status = ERROR_PATH_NOT_FOUND;
        return reply;
    }
    if (!S_ISDIR(folder.st_mode)) {
        reply.status = ERROR_DIRECTORY;
        return reply;
    }
    // The reply is a set of parallel lists, with index i describing one entry throughout. Adding
    // through this one place keeps them the same length.
    auto add = [&](const std::string& name, const std::string& entry_relative, const struct stat& st) {
        reply.names.push_back(name);
        reply.attributes.push_back(files.attributes_of(entry_relative, st));
        reply.sizes.push_back(S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size));
        reply.creation_times.push_back(files.creation_of(entry_relative));
        reply.access_ns.push_back(ns_of(st.st_atim));
        reply.write_ns.push_back(ns_of(st.st_mtim));
    };
    // Folders other than the root list themselves and their parent first.
    if (!relative.empty()) {
        add(".", relative, folder);
        // For a folder directly below the root, "/WINDOWS", this is empty, which is the root's own
        // key in the store.
        std::string parent_relative = parent_of(relative);
        struct stat parent {};
        if (::stat(parent_of(args.folder).c_str(), &parent) == 0)
            add("..", parent_relative, parent);
    }
    DIR* dir = ::opendir(args.folder.c_str());
    if (!dir) {
        reply.status = errno_status();
        return reply;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Already added above with their own records; for the root they are left out altogether.
        if (name == "." || name == "..")
            continue;
        std::string host = args.folder + "/" + name;
        std::string entry_relative;
        struct stat st {};
        // Leaves out entries that vanished since readdir, links that lead nowhere and links that
        // lead out of the drive, so one bad entry does not fail the listing.
        if (::stat(host.c_str(), &st) != 0 || !files.relative_path(host, entry_relative))
            continue;
        add(name, entry_relative, st);
    }
    ::closedir(dir);
    return reply;
}

protocol::FileSetAttributes::Reply handle(Session& session, protocol::FileSetAttributes::Args& args)
{
    protocol::FileSetAttributes::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string relative;
    if (!files.relative_path(args.host, relative)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat st {};
    if (::stat(args.host.c_str(), &st) != 0) {
        reply.status = missing_status(args.host);
        return reply;
    }
    // Only the kept bits are stored; the DIRECTORY bit in later replies still comes from the host.
    files.set_attributes(relative, args.attributes);
    return reply;
}

protocol::FileSetCreationTime::Reply handle(Session& session, protocol::FileSetCreationTime::Args& args)
{
    protocol::FileSetCreationTime::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    // Works only through an open of the calling process; there is no path to fall back on.
    const OpenFile* open = files.find_open(args.open_id, session.pid);
    std::string relative;
    if (!open || !files.relative_path(open->host, relative)) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    struct stat st {};
    if (::stat(open->host.c_str(), &st) != 0) {
        reply.status = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    // A first record has to spell out the default attributes: with 0, a file that read as ARCHIVE
    // would turn NORMAL merely by gaining a creation time.
    FileState state = files.store().find(relative).value_or(
        FileState{S_ISDIR(st.st_mode) ? 0u : FILE_ATTRIBUTE_ARCHIVE, 0});
    state.creation_time = args.creation_time;
    files.store().set(relative, state);
    return reply;
}

protocol::FileDelete::Reply handle(Session& session, protocol::FileDelete::Args& args)
{
    protocol::FileDelete::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string relative;
    if (!files.relative_path(args.host, relative)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat st {};
    if (::stat(args.host.c_str(), &st) != 0) {
        reply.status = missing_status(args.host);
        return reply;
    }
    FileKey key = key_of(st);
    // Folders are refused here and go through FileRemoveDirectory. A second delete of a file
    // already marked is refused too.
    if (S_ISDIR(st.st_mode) || files.read_only(relative) || files.image_in_use(key) || files.delete_pending(key)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    // Deleting opens the file for DELETE, sharing everything.
    if (files.share_conflict(key, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        reply.status = ERROR_SHARING_VIOLATION;
        return reply;
    }
    // Opens that remain at this point all allow deletion. The reply reports success although the
    // name stays until they close.
    if (files.has_opens(key)) {
        // Gone when the last handle closes, as on Windows.
        files.delete_when_closed(key, args.host);
        return reply;
    }
    if (::unlink(args.host.c_str()) != 0) {
        reply.status = errno_status();
        return reply;
    }
    // Drops the stored attributes along with the name, so a later file at this path does not
    // inherit them.
    files.store().remove_tree(relative);
    return reply;
}

protocol::FileMove::Reply handle(Session& session, protocol::FileMove::Args& args)
{
    protocol::FileMove::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string from_relative, to_relative;
    // The drive's own folder can be neither source nor destination.
    if (!files.relative_path(args.from, from_relative) || !files.relative_path(args.to, to_relative) ||
        from_relative.empty() || to_relative.empty()) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat from {};
    // lstat describes a link itself rather than its target, which matches rename, since that moves
    // the link.
    if (::lstat(args.from.c_str(), &from) != 0) {
        reply.status = missing_status(args.from);
        return reply;
    }
    struct stat to_parent {};
    if (::stat(parent_of(args.to).c_str(), &to_parent) != 0 || !S_ISDIR(to_parent.st_mode)) {
        reply.status = ERROR_PATH_NOT_FOUND;
        return reply;
    }
    FileKey from_key = key_of(from);
    bool from_directory = S_ISDIR(from.st_mode);
    // Renaming opens the source for DELETE.
    if (files.share_conflict(from_key, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        reply.status = ERROR_SHARING_VIOLATION;
        return reply;
    }
    // A single open anywhere inside a folder blocks moving it, even if that open shares DELETE.
    if (files.delete_pending(from_key) || (from_directory && files.opens_below(args.from))) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat to {};
    // A destination with the source's own key is the same file, so it needs no permission to
    // replace.
    if (::lstat(args.to.c_str(), &to) == 0 && key_of(to) != from_key) {
        if (!args.replace) {
            reply.status = ERROR_ALREADY_EXISTS;
            return reply;
        }
        FileKey to_key = key_of(to);
        // Replacement is for files only: a folder can neither replace nor be replaced, whatever
        // the flag says.
        if (from_directory || S_ISDIR(to.st_mode) || files.read_only(to_relative) || files.image_in_use(to_key) ||
            files.delete_pending(to_key)) {
            reply.status = ERROR_ACCESS_DENIED;
            return reply;
        }
        // Stricter than for the source: any open of the destination refuses the move, even one
        // that shares DELETE.
        if (files.has_opens(to_key)) {
            reply.status = ERROR_SHARING_VIOLATION;
            return reply;
        }
    }
    if (::rename(args.from.c_str(), args.to.c_str()) != 0) {
        reply.status = errno_status();
        return reply;
    }
    // Follows a successful rename only. Both the stored attributes and the paths of live opens
    // have to move, or later queries and pending deletes would look under the old name.
    files.store().move_tree(from_relative, to_relative);
    files.renamed(args.from, args.to);
    return reply;
}

protocol::FileCreateDirectory::Reply handle(Session& session, protocol::FileCreateDirectory::Args& args)
{
    protocol::FileCreateDirectory::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string relative;
    if (!files.relative_path(args.host, relative) || relative.empty()) {
        // relative is empty both for the root and for a path outside the drive; asking again tells
        // them apart, so the root is reported as existing and the other as denied.
        reply.status = relative.empty() && files.relative_path(args.host, relative) ? ERROR_ALREADY_EXISTS
                                                                                     : ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat st {};
    // lstat also finds a link with no target, which occupies the name just as well.
    if (::lstat(args.host.c_str(), &st) == 0) {
        reply.status = ERROR_ALREADY_EXISTS;
        return reply;
    }
    if (missing_status(args.host) == ERROR_PATH_NOT_FOUND) {
        reply.status = ERROR_PATH_NOT_FOUND;
        return reply;
    }
    // For a user who is not an administrator, "/WINDOWS/system32/x" is refused and
    // "/WINDOWS/TEMP/x" is allowed.
    if (!session.administrator() && protected_for_users(relative)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    if (::mkdir(args.host.c_str(), 0777) != 0) {
        reply.status = errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno_status();
        return reply;
    }
    // Clears whatever is still stored for this path, so the new folder starts from the record set
    // next: no attributes, created now.
    files.store().remove_tree(relative);
    files.store().set(relative, FileState{0, files.clock().now()});
    return reply;
}

protocol::FileRemoveDirectory::Reply handle(Session& session, protocol::FileRemoveDirectory::Args& args)
{
    protocol::FileRemoveDirectory::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    std::string relative;
    if (!files.relative_path(args.host, relative) || relative.empty()) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    struct stat st {};
    if (::stat(args.host.c_str(), &st) != 0) {
        reply.status = missing_status(args.host);
        return reply;
    }
    if (!S_ISDIR(st.st_mode)) {
        reply.status = ERROR_DIRECTORY;
        return reply;
    }
    FileKey key = key_of(st);
    if (files.read_only(relative) || files.delete_pending(key)) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    // Unlike a file, a folder whose opens all share DELETE is removed at once, without waiting for
    // them to close.
    if (files.share_conflict(key, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        reply.status = ERROR_SHARING_VIOLATION;
        return reply;
    }
    // rmdir refuses a folder with contents, so emptiness needs no check of its own, and stored
    // attributes go only once it succeeds.
    if (::rmdir(args.host.c_str()) != 0) {
        reply.status = errno_status();
        return reply;
    }
    files.store().remove_tree(relative);
    return reply;
}

protocol::FileImageUse::Reply handle(Session& session, protocol::FileImageUse::Args& args)
{
    protocol::FileImageUse::Reply reply;
    auto& files = files_of(session);
    std::lock_guard lock(files.mutex());
    struct stat st {};
    if (::stat(args.host.c_str(), &st) != 0) {
        reply.status = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    // Counted by file identity, so the same image reached through two links is still one file to
    // the checks in open, delete and move.
    files.image_use(session.pid, key_of(st), args.in_use);
    return reply;
}

void boot_files(Server& server)
{
    auto& files = server.subsystem<FileSubsystem>();
    auto& registry = registry_store(server);
    std::u16string key = std::u16string(u"HKEY_LOCAL_MACHINE\\") + files::kSessionManagerKey;
    registry::Value value;
    // Without the value there is nothing delayed, and nothing to clear.
    if (registry.get_value(key, files::kPendingRenamesValue, value) != ERROR_SUCCESS)
        return;
    if (value.type == REG_MULTI_SZ) {
        // Two bytes make one character and an odd last byte is dropped: 7 bytes give 3 characters
        // and a copy of 6 bytes. Copying avoids reading the byte buffer as wider characters in
        // place.
        std::u16string data(value.data.size() / 2, u'\0');
        std::memcpy(data.data(), value.data.data(), data.size() * 2);
        // Held for the whole list so that the entries run in order with no request between them,
        // and released before the registry is used again.
        std::lock_guard lock(files.mutex());
        for (const auto& entry : files::parse_pending_renames(data))
            files.carry_out(entry);
    }
    // Also reached when the value has another type or some entries failed, so the same operations
    // are not tried at each boot.
    registry.delete_value(key, files::kPendingRenamesValue);
}

}  // namespace vnx2::server
