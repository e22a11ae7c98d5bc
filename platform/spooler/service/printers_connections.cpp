// Printer connections between machines: the serving side's checks and
// spool files, and the connecting side's forwarding of a connection's
// requests to its server.
#include "spooler/service/printers_connections.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "machine/client/connection.h"
#include "machine/config/network.h"
#include "spooler/service/dispatch.h"
#include "spooler/service/printers_broadcast.h"
#include "spooler/service/printers_events.h"
#include "spooler/service/printers_registry.h"

#include <winspool.h>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>

namespace vnx2::spooler {

namespace pr = protocol;

namespace {

// Loaded on the first call and kept for the life of the process, so a later change to the
// machine's configuration is not seen here. Without a current machine the result is a
// default-built config.
const vnx2::machine::MachineConfig& own_config()
{
    static const vnx2::machine::MachineConfig config = [] {
        vnx2::machine::MachineConfig c;
        std::string error;
        if (const auto* machine = vnx2::machine::current_machine())
            vnx2::machine::load_machine_config(machine->root, c, error);
        return c;
    }();
    return config;
}

std::u16string own_computer() { return vnx2::from_utf8(own_config().computer_name); }

bool plain_user_name(const std::u16string& user)
{
    return !user.empty() && user.size() <= 256 && user.find_first_of(u"\\/:*?\"<>|") == std::u16string::npos;
}

// Guards g_spools. WriteData holds it while writing too, so a descriptor cannot be closed, and its
// number reused, in the middle of a write.
std::mutex g_spools_mutex;
// Spool files of documents that arrive over the network, keyed by connection and printer handle.
// The map owns the descriptors: whoever replaces or erases an entry closes it.
std::map<std::pair<uint32_t, uint32_t>, int> g_spools;

}  // namespace

// ---- serving side

std::optional<Caller> network_caller(const std::string& peer_address, uint32_t connection, const pr::Hello::Args& hello)
{
    // The peer's address decides which computer this is; the name in the greeting must match the
    // one configured for that address. The user name is the client's own word, checked for its
    // form alone.
    auto computer = vnx2::machine::computer_at(own_config().network, peer_address);
    if (!computer || !names_match(vnx2::from_utf8(computer->name), hello.computer) || !plain_user_name(hello.user))
        return std::nullopt;
    Caller caller;
    // The connection number stands in for a process id, so handle lookups work as for local
    // callers. It is also the first half of the g_spools key.
    caller.pid = connection;
    caller.remote = true;
    caller.machine = u"\\\\" + vnx2::from_utf8(computer->name);
    caller.user = hello.user;
    return caller;
}

void keep_network_spool(uint32_t connection, uint32_t handle, int fd)
{
    std::lock_guard lock(g_spools_mutex);
    // A new key starts with the value 0, which is why only a value above 0 counts as an earlier
    // descriptor to close. From here on the map owns fd.
    auto& slot = g_spools[{connection, handle}];
    if (slot > 0)
        ::close(slot);
    slot = fd;
}

void drop_network_spool(uint32_t connection, uint32_t handle)
{
    std::lock_guard lock(g_spools_mutex);
    auto it = g_spools.find({connection, handle});
    if (it == g_spools.end())
        return;
    ::close(it->second);
    g_spools.erase(it);
}

void network_caller_ended(uint32_t connection)
{
    // Closes what is left of documents that were still open when the connection went away. erase
    // returns the next entry, so the loop steps forward only when it keeps one.
    std::lock_guard lock(g_spools_mutex);
    for (auto it = g_spools.begin(); it != g_spools.end();) {
        if (it->first.first == connection) {
            ::close(it->second);
            it = g_spools.erase(it);
        } else {
            ++it;
        }
    }
}

pr::Hello::Reply handle(const Caller&, pr::Hello::Args&)
{
    // Only the network endpoint greets; a local process has nothing to say.
    return {ERROR_NOT_SUPPORTED};
}

pr::WriteData::Reply handle(const Caller& caller, pr::WriteData::Args& args)
{
    HandleRecord record;
    if (!SpoolerService::instance().handles().get(caller.pid, args.handle, record))
        return {ERROR_INVALID_HANDLE};
    std::lock_guard lock(g_spools_mutex);
    // The entry exists only after keep_network_spool was called for this connection and handle, so
    // data without a started document is turned down here.
    auto it = g_spools.find({caller.pid, args.handle});
    if (it == g_spools.end())
        return {ERROR_SPL_NO_STARTDOC};
    // write may take less than it is given. With 10 bytes of which the first call takes 6, done
    // becomes 6 and the next call offers the remaining 4. Empty data skips the loop and succeeds.
    size_t done = 0;
    while (done < args.data.size()) {
        ssize_t n = ::write(it->second, args.data.data() + done, args.data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {ERROR_DISK_FULL};
        done += static_cast<size_t>(n);
    }
    return {};
}

// ---- connecting side

RemoteLink::~RemoteLink()
{
    if (spool_fd >= 0)
        ::close(spool_fd);
}

// Splits a name such as \\SRV\Laser: the backslash found at index 5 gives server "SRV" (from 2,
// length 3) and printer "Laser" (from 6). The shortest accepted form has five characters, \\a\b.
// Both outputs are also filled when the server turns out to be this computer and the result is
// false.
bool names_other_computer(const std::u16string& name, std::u16string& server, std::u16string& printer)
{
    if (name.size() < 5 || name[0] != u'\\' || name[1] != u'\\')
        return false;
    size_t slash = name.find(u'\\', 2);
    if (slash == std::u16string::npos || slash == 2 || slash + 1 >= name.size())
        return false;
    server = name.substr(2, slash - 2);
    printer = name.substr(slash + 1);
    return !names_match(server, own_computer());
}

DWORD open_connection(const Caller& caller, const std::u16string& server, const std::u16string& printer,
                      const pr::OpenPrinter::Args& args, std::shared_ptr<RemoteLink>& out)
{
    const auto& config = own_config();
    auto computer = vnx2::machine::find_computer(config.network, vnx2::to_utf8(server));
    if (!computer)
        return ERROR_INVALID_PRINTER_NAME;
    // The link is handed out only when both the greeting and the open succeed; on an earlier
    // return it is dropped and out stays untouched. The greeting goes first because it tells the
    // server who is calling.
    auto link = std::make_shared<RemoteLink>(config.address, computer->address);
    link->server = u"\\\\" + vnx2::from_utf8(computer->name);
    WCHAR user[256];
    DWORD size = 256;
    // On success size counts the terminating null, hence size - 1, and a size of 1 means an empty
    // name, which falls back to "User".
    std::u16string user_name = GetUserNameW(user, &size) && size > 1 ? std::u16string(user, size - 1) : u"User";
    auto hello = vnx2::protocol::call_endpoint<pr::Hello>(link->endpoint, {own_computer(), user_name},
                                                          RPC_S_SERVER_UNAVAILABLE);
    if (hello.status)
        return hello.status;
    // The requested access and the other fields are kept, but the server gets the bare printer
    // name, since to it the printer is one of its own.
    pr::OpenPrinter::Args open = args;
    open.server = false;
    open.name = printer;
    auto reply = vnx2::protocol::call_endpoint<pr::OpenPrinter>(link->endpoint, open, RPC_S_SERVER_UNAVAILABLE);
    if (reply.status)
        return reply.status;
    link->handle = reply.handle;
    out = std::move(link);
    (void)caller;
    return ERROR_SUCCESS;
}

// Null means either an unknown handle or one that belongs to no connection. The returned pointer
// shares ownership, so the link outlives a close of the handle by another thread while a request
// still uses it.
std::shared_ptr<RemoteLink> link_of(const Caller& caller, uint32_t handle)
{
    HandleRecord record;
    if (!SpoolerService::instance().handles().get(caller.pid, handle, record))
        return nullptr;
    return record.remote;
}

namespace {

DWORD install_server_driver(RemoteLink& link, std::optional<pr::DriverRecord>& local);

// Takes args by value: the local handle is swapped for the server's in the copy, and callers go on
// using their own args.handle for the local handle table. Takes no lock itself; callers hold
// link.mutex.
template <class R>
typename R::Reply forward(RemoteLink& link, typename R::Args args)
{
    args.handle = link.handle;
    return vnx2::protocol::call_endpoint<R>(link.endpoint, args, RPC_S_SERVER_UNAVAILABLE);
}

// What the local client wrote since the last call goes to the server.
DWORD send_written(RemoteLink& link)
{
    if (link.spool_fd < 0)
        return ERROR_SUCCESS;
    // Data goes over in pieces of at most 1 MiB. If 2.5 MiB are waiting, that makes calls of 1, 1
    // and 0.5 MiB, after which the read finds nothing and the loop ends.
    std::vector<uint8_t> chunk(1 << 20);
    for (;;) {
        // pread takes its position from link.sent and leaves the file offset alone. That offset is
        // shared with the duplicate given to the client, so an ordinary read would move the place
        // where the client writes.
        ssize_t n = ::pread(link.spool_fd, chunk.data(), chunk.size(), static_cast<off_t>(link.sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return ERROR_SUCCESS;
        pr::WriteData::Args data;
        data.handle = link.handle;
        data.data.assign(chunk.begin(), chunk.begin() + n);
        auto reply = vnx2::protocol::call_endpoint<pr::WriteData>(link.endpoint, data, RPC_S_SERVER_UNAVAILABLE);
        if (reply.status)
            return reply.status;
        // Sent bytes need no memory here any more.
        ::fallocate(link.spool_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(link.sent), n);
        // Moves on only after the server accepted the chunk; a failed call leaves sent in front of
        // it. The hole keeps the file's size, so later offsets in the file still hold.
        link.sent += static_cast<uint64_t>(n);
    }
}

// Returns the link to the state before StartDoc; called with link.mutex held. The -1 turns
// send_written into a no-op until the next document and keeps the destructor from closing the
// descriptor again.
void end_document(const Caller& caller, RemoteLink& link, uint32_t handle)
{
    if (link.spool_fd >= 0)
        ::close(link.spool_fd);
    link.spool_fd = -1;
    link.sent = 0;
    SpoolerService::instance().handles().update(caller.pid, handle, [](HandleRecord& r) { r.job = 0; });
}

pr::ClosePrinter::Reply connection_ClosePrinter(const Caller& caller, RemoteLink& link, pr::ClosePrinter::Args& args)
{
    {
        // The lock ends with this block, before the handle is removed: the removal can let go of
        // the link, and a mutex must not be destroyed while it is held.
        std::lock_guard lock(link.mutex);
        forward<pr::ClosePrinter>(link, args);
    }
    // The handle goes here whatever the server says.
    SpoolerService::instance().handles().remove(caller.pid, args.handle);
    return {};
}

pr::GetPrinter::Reply connection_GetPrinter(const Caller&, RemoteLink& link, pr::GetPrinter::Args& args)
{
    std::lock_guard lock(link.mutex);
    auto reply = forward<pr::GetPrinter>(link, args);
    // The server describes the printer as its own, so the reply is rewritten for this side: with
    // server \\SRV, "Laser" becomes \\SRV\Laser. The local and default bits tell of the server's
    // machine and are replaced by the network bit.
    if (reply.status == 0) {
        auto& p = reply.printer;
        p.server = link.server;
        p.name = link.server + u"\\" + p.name;
        p.attributes = (p.attributes & ~(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DEFAULT)) | PRINTER_ATTRIBUTE_NETWORK;
    }
    return reply;
}

pr::StartDoc::Reply connection_StartDoc(const Caller& caller, RemoteLink& link, pr::StartDoc::Args& args)
{
    std::lock_guard lock(link.mutex);
    auto reply = forward<pr::StartDoc>(link, args);
    if (reply.status)
        return reply;
    // The client writes into a file of this spooler, which passes it on
    // page by page: the job is spooled on the server.
    int fd = ::memfd_create("connection-document", MFD_CLOEXEC);
    // Two descriptors for one file: fd stays with the link for send_written, the duplicate leaves
    // with the reply. Closing one does not affect the other.
    int client = fd >= 0 ? ::dup(fd) : -1;
    if (client < 0) {
        if (fd >= 0)
            ::close(fd);
        // The server has already started its job by now, so it is aborted there rather than left
        // open. forward fills in the handle.
        pr::AbortDoc::Args abort;
        forward<pr::AbortDoc>(link, abort);
        return {ERROR_NOT_ENOUGH_MEMORY};
    }
    link.spool_fd = fd;
    link.sent = 0;
    uint32_t job = reply.job;
    // The job number is the server's, not one from this spooler's JobStore.
    SpoolerService::instance().handles().update(caller.pid, args.handle, [job](HandleRecord& r) { r.job = job; });
    reply.spool.list.push_back(client);
    return reply;
}

pr::StartPage::Reply connection_StartPage(const Caller&, RemoteLink& link, pr::StartPage::Args& args)
{
    std::lock_guard lock(link.mutex);
    // The written bytes go first, so that the server has everything before the page boundary when
    // it hears of the new page.
    if (DWORD error = send_written(link))
        return {error};
    return forward<pr::StartPage>(link, args);
}

pr::EndPage::Reply connection_EndPage(const Caller&, RemoteLink& link, pr::EndPage::Args& args)
{
    std::lock_guard lock(link.mutex);
    // As in StartPage, the page's data must reach the server before the request that closes the
    // page.
    if (DWORD error = send_written(link))
        return {error};
    return forward<pr::EndPage>(link, args);
}

pr::EndDoc::Reply connection_EndDoc(const Caller& caller, RemoteLink& link, pr::EndDoc::Args& args)
{
    std::lock_guard lock(link.mutex);
    DWORD error = send_written(link);
    pr::EndDoc::Reply reply;
    // If the rest of the data cannot be delivered, the server's job is aborted instead of ended,
    // so a cut-off document is not taken for a complete one. The client gets the send error, not
    // the result of the abort, and the document is over on this side either way.
    if (error) {
        pr::AbortDoc::Args abort;
        forward<pr::AbortDoc>(link, abort);
        reply.status = error;
    } else {
        reply = forward<pr::EndDoc>(link, args);
    }
    end_document(caller, link, args.handle);
    return reply;
}

pr::AbortDoc::Reply connection_AbortDoc(const Caller& caller, RemoteLink& link, pr::AbortDoc::Args& args)
{
    std::lock_guard lock(link.mutex);
    // No send_written here: bytes not yet sent are thrown away with the file in end_document.
    auto reply = forward<pr::AbortDoc>(link, args);
    end_document(caller, link, args.handle);
    return reply;
}

pr::GetPrinterDriver::Reply connection_GetPrinterDriver(const Caller&, RemoteLink& link, pr::GetPrinterDriver::Args&)
{
    // Printing through a connection runs the driver here: the server's,
    // installed on this machine when it has not got it (point and print).
    std::lock_guard lock(link.mutex);
    pr::GetPrinterDriver::Reply reply;
    std::optional<pr::DriverRecord> local;
    // A status of 0 guarantees that local holds a record, which makes the dereference below valid.
    if ((reply.status = install_server_driver(link, local)) == 0)
        reply.driver = *local;
    return reply;
}

pr::NotifyOpen::Reply connection_NotifyOpen(const Caller&, RemoteLink&, pr::NotifyOpen::Args&)
{
    // Change notifications are waitable objects of the server's machine.
    pr::NotifyOpen::Reply reply;
    reply.status = ERROR_NOT_SUPPORTED;
    return reply;
}


// Picks the handler at compile time. Requests needing local work are named first; the test for a
// handle member comes after them, because they would match it too and be passed on without that
// work.
template <class R>
typename R::Reply connection_request(const Caller& caller, RemoteLink& link, typename R::Args& args)
{
    if constexpr (std::is_same_v<R, pr::ClosePrinter>)
        return connection_ClosePrinter(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::GetPrinter>)
        return connection_GetPrinter(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::StartDoc>)
        return connection_StartDoc(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::StartPage>)
        return connection_StartPage(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::EndPage>)
        return connection_EndPage(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::EndDoc>)
        return connection_EndDoc(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::AbortDoc>)
        return connection_AbortDoc(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::GetPrinterDriver>)
        return connection_GetPrinterDriver(caller, link, args);
    else if constexpr (std::is_same_v<R, pr::NotifyOpen>)
        return connection_NotifyOpen(caller, link, args);
    else if constexpr (requires { args.handle; }) {
        // The link has one server handle and one document state, so requests on it take turns.
        std::lock_guard lock(link.mutex);
        return forward<R>(link, args);
    } else {
        // A request without a handle cannot belong to a connection and gets a default-built reply.
        return {};
    }
}

}  // namespace

// Generates an on_connection overload per request listed in spooler.def. A request added there
// gets its overload with no change here: with a handle in its arguments it is simply forwarded.
#define REQUEST(name, args_seq, reply_seq)                                                    \
    pr::name::Reply on_connection(const Caller& caller, RemoteLink& link, pr::name::Args& args) \
    {                                                                                         \
        return connection_request<pr::name>(caller, link, args);                              \
    }
#include "spooler/protocol/spooler.def"
#undef REQUEST

namespace {

// A user's connections live at HKCU\Printers\Connections\,,server,printer.
constexpr const char16_t* kConnectionsKey = u"Printers\\Connections";

// A backslash would separate registry keys, so commas take its place and the whole name fits in
// one key. refresh_connection_caches turns them back.
std::u16string connection_key(std::u16string name)
{
    for (auto& c : name)
        if (c == u'\\')
            c = u',';
    return std::u16string(kConnectionsKey) + u"\\" + name;
}

bool write_file(const std::u16string& path, const std::vector<uint8_t>& data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // An empty file is complete once created. Otherwise a short write counts as failure, even if
    // WriteFile itself reports success.
    bool ok = data.empty() || (WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                               written == data.size());
    CloseHandle(file);
    return ok;
}

// The driver of a shared printer, installed here from the server's files
// when this machine does not have it: what a connection needs to print
// and to raise the driver's events (point and print).
DWORD install_server_driver(RemoteLink& link, std::optional<pr::DriverRecord>& local)
{
    pr::GetPrinterDriver::Args args;
    args.handle = link.handle;
    auto server = vnx2::protocol::call_endpoint<pr::GetPrinterDriver>(link.endpoint, args, RPC_S_SERVER_UNAVAILABLE);
    if (server.status)
        return server.status;
    // A driver of that name already installed here is used as it is, and no files are fetched.
    if ((local = load_driver(server.driver.name)))
        return ERROR_SUCCESS;
    WCHAR temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp))
        return GetLastError();
    std::u16string folder = std::u16string(temp) + u"connection-driver-" + vnx2::from_utf8(std::to_string(link.handle));
    CreateDirectoryW(folder.c_str(), nullptr);
    // fetch rewrites the paths in this copy to point at the temporary files, which is what
    // install_driver then reads; the server's own paths mean nothing on this machine.
    pr::DriverRecord copy = server.driver;
    std::vector<std::u16string> written;
    DWORD error = ERROR_SUCCESS;
    // Does nothing once error is set, so the calls below can follow one another without checks and
    // the first failure is the one reported. An empty path means the driver has no such file and
    // stays empty.
    auto fetch = [&](std::u16string& path) {
        if (path.empty() || error)
            return;
        std::u16string name = base_name(path);
        auto reply = vnx2::protocol::call_endpoint<pr::GetDriverFile>(link.endpoint, {copy.name, name},
                                                                      RPC_S_SERVER_UNAVAILABLE);
        path = folder + u"\\" + name;
        if (reply.status)
            error = reply.status;
        else if (!write_file(path, reply.data))
            error = GetLastError();
        else
            written.push_back(path);
    };
    fetch(copy.driver_path), fetch(copy.data_file), fetch(copy.config_file), fetch(copy.help_file);
    for (auto& file : copy.dependent_files)
        fetch(file);
    if (!error)
        error = install_driver(copy);
    // Runs after success and failure alike, and only after install_driver is done with the files.
    // The folder goes last because RemoveDirectoryW needs it empty.
    for (const auto& path : written)
        DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
    // Read back instead of returning copy, whose paths lead to the files just deleted.
    if (!error && !(local = load_driver(copy.name)))
        error = ERROR_UNKNOWN_PRINTER_DRIVER;
    return error;
}

}  // namespace

pr::AddConnection::Reply handle(const Caller& caller, pr::AddConnection::Args& args)
{
    std::u16string server, printer;
    // Connections are kept in a user's registry on this machine, so callers from the network may
    // not add them.
    if (caller.remote)
        return {ERROR_ACCESS_DENIED};
    if (!names_other_computer(args.name, server, printer))
        return {ERROR_INVALID_PRINTER_NAME};
    pr::OpenPrinter::Args open;
    open.access = PRINTER_ACCESS_USE;
    std::shared_ptr<RemoteLink> link;
    // This link serves only to prove that the printer can be opened and to fetch its driver. It is
    // never entered in the handle table; later use of the connection opens its own.
    if (DWORD error = open_connection(caller, server, printer, open, link))
        return {error};
    std::optional<pr::DriverRecord> driver;
    DWORD error = install_server_driver(*link, driver);
    // Closed before the driver result is looked at, so the server's handle is given back on
    // failure as well.
    pr::ClosePrinter::Args close;
    close.handle = link->handle;
    vnx2::protocol::call_endpoint<pr::ClosePrinter>(link->endpoint, close, RPC_S_SERVER_UNAVAILABLE);
    if (error)
        return {error};
    // Uses the server name as the network configuration spells it, not as the caller typed it.
    std::u16string name = link->server + u"\\" + printer;
    RegKey key;
    if (LONG e = key.create(connection_key(name), HKEY_CURRENT_USER))
        return {static_cast<uint32_t>(e)};
    key.set_string(u"Server", link->server);
    key.set_string(u"Provider", u"win32spl.dll");
    key.set_string(u"Driver", driver->name);
    // The driver sets the connection up; one it refuses is not kept.
    if (!raise_printer_event(name, *driver, PRINTER_EVENT_ADD_CONNECTION, 0)) {
        // Taken before RegDeleteKeyW, which may change the last error. The key had to be written
        // before the event, so a refusal undoes it, and no broadcast is sent.
        DWORD refused = GetLastError();
        RegDeleteKeyW(HKEY_CURRENT_USER, connection_key(name).c_str());
        return {refused};
    }
    announce_devices_changed();
    return {};
}

pr::DeleteConnection::Reply handle(const Caller& caller, pr::DeleteConnection::Args& args)
{
    std::u16string server, printer;
    if (caller.remote)
        return {ERROR_ACCESS_DENIED};
    if (!names_other_computer(args.name, server, printer))
        return {ERROR_INVALID_PRINTER_NAME};
    // Read before the key is deleted, because the event raised afterwards still needs the driver's
    // name.
    std::u16string driver;
    {
        RegKey key;
        if (key.open(connection_key(args.name), false, HKEY_CURRENT_USER) != ERROR_SUCCESS)
            return {ERROR_INVALID_PRINTER_NAME};
        driver = key.string(u"Driver");
    }
    if (LONG e = RegDeleteKeyW(HKEY_CURRENT_USER, connection_key(args.name).c_str()))
        return {static_cast<uint32_t>(e)};
    // The connection is already gone at this point, so unlike in AddConnection the driver's answer
    // changes nothing.
    raise_printer_event(args.name, driver, PRINTER_EVENT_DELETE_CONNECTION, PRINTER_EVENT_FLAG_NO_UI);
    announce_devices_changed();
    return {};
}

void refresh_connection_caches()
{
    RegKey key;
    if (key.open(kConnectionsKey, false, HKEY_CURRENT_USER) != ERROR_SUCCESS)
        return;
    // A copy of the key name, since it is changed in place: first it opens the key as
    // ",,SRV,Laser", then it becomes \\SRV\Laser for the event. A key that cannot be opened is
    // skipped and the others still get their event.
    for (auto name : key.subkeys()) {
        RegKey connection;
        if (connection.open(std::u16string(kConnectionsKey) + u"\\" + name, false, HKEY_CURRENT_USER) != ERROR_SUCCESS)
            continue;
        std::u16string driver = connection.string(u"Driver");
        for (auto& c : name)
            if (c == u',')
                c = u'\\';
        raise_printer_event(name, driver, PRINTER_EVENT_CACHE_REFRESH, PRINTER_EVENT_FLAG_NO_UI);
    }
}

}  // namespace vnx2::spooler
