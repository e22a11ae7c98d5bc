// Printer drivers: the files in <system>\spool\drivers\w32x86\3 and the
// record under Environments\Windows NT x86\Drivers\Version-3.
#include "spooler/service/dispatch.h"
#include "spooler/service/printers_registry.h"

#include <winspool.h>

namespace vnx2::spooler {

namespace pr = protocol;

namespace {

// An empty environment stands for the one supported here, so callers may leave it out; anything
// else must match kEnvironment.
bool known_environment(const std::u16string& environment)
{
    return environment.empty() || names_match(environment, kEnvironment);
}

// The name becomes one step of a registry path through driver_key, so a backslash, which would
// start a further subkey, is refused. With MAX_PATH at 260, names of 1 to 259 characters pass.
bool valid_driver_name(const std::u16string& name)
{
    return !name.empty() && name.size() < MAX_PATH && name.find(u'\\') == std::u16string::npos && name != u"." &&
           name != u"..";
}

// The search starts at index 3 to step over a root such as "C:\". For "C:\a\b" the loop creates
// "C:\a" and the last call "C:\a\b". Results are ignored because CreateDirectoryW also fails for a
// folder that already exists.
void make_directory(const std::u16string& path)
{
    for (size_t at = path.find(u'\\', 3); at != std::u16string::npos; at = path.find(u'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

// A driver file as given: a full path is copied into the driver folder, a
// bare name must already be there. The name it is kept under, empty on failure.
struct DriverFile {
    // Where the file is read from: the path as given, or the driver folder for a bare name.
    std::u16string source;
    // The name without a folder, used for the copy and in the registry. It stays empty for a help
    // file that was not given.
    std::u16string name;
};

// Works out source and name without changing anything on disk. "C:\inf\x.dll" keeps its path as
// the source and "x.dll" as the name, while a plain "x.dll" gets the driver folder put in front
// and must exist there.
DWORD plan_file(const std::u16string& given, DriverFile& out)
{
    out.name = base_name(given);
    if (out.name.empty() || out.name == u"." || out.name == u"..")
        return ERROR_INVALID_PARAMETER;
    out.source = given == out.name ? driver_version_directory() + u"\\" + given : given;
    if (GetFileAttributesW(out.source.c_str()) == INVALID_FILE_ATTRIBUTES)
        return ERROR_FILE_NOT_FOUND;
    return 0;
}

}  // namespace

pr::AddPrinterDriver::Reply handle(const Caller& caller, pr::AddPrinterDriver::Args& args)
{
    // install_driver does not look at the caller, so the administrator check has to come before
    // it.
    if (!caller.administrator)
        return {ERROR_ACCESS_DENIED};
    return {install_driver(args.driver)};
}

// Works in stages: check the record, plan every file, copy, then write the registry. Each stage
// starts only if the one before succeeded, and the result is a Win32 error code, 0 on success.
DWORD install_driver(const pr::DriverRecord& d)
{
    pr::AddPrinterDriver::Reply reply;
    if (!known_environment(d.environment)) {
        reply.status = ERROR_INVALID_ENVIRONMENT;
        return reply.status;
    }
    if (!valid_driver_name(d.name) || d.driver_path.empty() || d.data_file.empty() || d.config_file.empty()) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply.status;
    }
    // Every file is checked before anything is copied or recorded.
    DriverFile driver, data, config, help;
    std::vector<DriverFile> dependent(d.dependent_files.size());
    // The first failure stays in error and skips the remaining plans. The help file is the one
    // optional single file; without it, help stays empty and copy passes over it.
    DWORD error = plan_file(d.driver_path, driver);
    if (!error)
        error = plan_file(d.data_file, data);
    if (!error)
        error = plan_file(d.config_file, config);
    if (!error && !d.help_file.empty())
        error = plan_file(d.help_file, help);
    for (size_t i = 0; !error && i < dependent.size(); ++i)
        error = plan_file(d.dependent_files[i], dependent[i]);
    if (error) {
        reply.status = error;
        return reply.status;
    }
    std::lock_guard lock(printers_mutex());
    std::u16string dir = driver_version_directory();
    make_directory(dir);
    // Shares error with the function by reference: once a copy fails, the later calls return at
    // once, so the first error is the one reported.
    auto copy = [&](const DriverFile& file) {
        if (file.name.empty() || error)
            return;
        std::u16string target = dir + u"\\" + file.name;
        // A bare name was planned with the driver folder as its source, so source and target are
        // the same file and there is nothing to copy.
        if (names_match(file.source, target))
            return;
        // FALSE lets the copy replace a file of the same name, which an upgrade of an installed
        // driver depends on.
        if (!CopyFileW(file.source.c_str(), target.c_str(), FALSE))
            error = GetLastError();
    };
    copy(driver), copy(data), copy(config), copy(help);
    for (const auto& file : dependent)
        copy(file);
    if (error) {
        reply.status = error;
        return reply.status;
    }
    // An existing driver of that name is upgraded in place.
    std::u16string name = d.name;
    // Takes over the spelling already recorded, so that the values go into the existing key and
    // the driver keeps its listed name.
    for (const auto& known : driver_names())
        if (names_match(known, name))
            name = known;
    // The key is touched only after all copies succeeded, so a failed copy leaves an earlier
    // record as it was.
    RegKey key;
    if ((reply.status = static_cast<uint32_t>(key.create(driver_key(name)))))
        return reply.status;
    std::vector<std::u16string> dependent_names;
    for (const auto& file : dependent)
        dependent_names.push_back(file.name);
    LONG status = 0;
    // Keeps the first error but lets the remaining values be written.
    auto keep = [&](LONG e) { if (!status) status = e; };
    keep(key.set_string(u"Driver", driver.name));
    keep(key.set_string(u"Data File", data.name));
    keep(key.set_string(u"Configuration File", config.name));
    // Written even when empty, so an upgrade without a help file clears the earlier entry. Like
    // the other file values, it holds a name without a folder.
    keep(key.set_string(u"Help File", help.name));
    keep(key.set_multi(u"Dependent Files", dependent_names));
    keep(key.set_string(u"Monitor", d.monitor));
    keep(key.set_string(u"Datatype", d.datatype));
    keep(key.set_dword(u"Version", 3));
    reply.status = static_cast<uint32_t>(status);
    return reply.status;
}

pr::GetDriverFile::Reply handle(const Caller&, pr::GetDriverFile::Args& args)
{
    // Only the files a driver names, from the driver folder: what a
    // connecting machine needs to install the driver of a shared printer.
    pr::GetDriverFile::Reply reply;
    auto d = load_driver(args.driver);
    if (!d) {
        reply.status = ERROR_UNKNOWN_PRINTER_DRIVER;
        return reply;
    }
    // The record's entries may carry folders, so base_name is applied to each before it is
    // compared with the requested name.
    std::vector<std::u16string> files{d->driver_path, d->data_file, d->config_file, d->help_file};
    files.insert(files.end(), d->dependent_files.begin(), d->dependent_files.end());
    bool named = false;
    for (const auto& f : files)
        named = named || (!args.file.empty() && names_match(base_name(f), args.file));
    // The requested name is appended to the driver folder below, so it may hold no separator or
    // colon that would make it lead elsewhere.
    if (!named || args.file.find_first_of(u"\\/:") != std::u16string::npos) {
        reply.status = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    std::u16string path = driver_version_directory() + u"\\" + args.file;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reply.status = GetLastError();
        return reply;
    }
    DWORD size = GetFileSize(file, nullptr);
    // The whole file travels in one reply, so its size is capped: 48 << 20 is 50331648 bytes, and
    // a file of exactly that size still passes.
    if (size == INVALID_FILE_SIZE || size > (48u << 20)) {
        CloseHandle(file);
        reply.status = ERROR_FILE_TOO_LARGE;
        return reply;
    }
    reply.data.resize(size);
    DWORD read = 0;
    // An empty file skips the read and succeeds with no data. A short read counts as a failure,
    // and the buffer is emptied so that no partial file goes out with the error.
    if (size && (!ReadFile(file, reply.data.data(), size, &read, nullptr) || read != size)) {
        reply.data.clear();
        reply.status = ERROR_READ_FAULT;
    }
    CloseHandle(file);
    return reply;
}

// Follows the handle to its printer and the printer to its driver. The environment is only
// checked; it does not select among drivers.
pr::GetPrinterDriver::Reply handle(const Caller& caller, pr::GetPrinterDriver::Args& args)
{
    pr::GetPrinterDriver::Reply reply;
    HandleRecord record;
    if (!SpoolerService::instance().handles().get(caller.pid, args.handle, record) ||
        record.kind != HandleRecord::Kind::Printer) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    if (!known_environment(args.environment)) {
        reply.status = ERROR_INVALID_ENVIRONMENT;
        return reply;
    }
    auto p = load_printer(record.printer);
    // A printer that can no longer be loaded ends in the same error as a driver without a record.
    auto d = p ? load_driver(p->driver) : std::nullopt;
    if (!d) {
        reply.status = ERROR_UNKNOWN_PRINTER_DRIVER;
        return reply;
    }
    reply.driver = std::move(*d);
    return reply;
}

pr::EnumPrinterDrivers::Reply handle(const Caller&, pr::EnumPrinterDrivers::Args& args)
{
    pr::EnumPrinterDrivers::Reply reply;
    if (!known_environment(args.environment)) {
        reply.status = ERROR_INVALID_ENVIRONMENT;
        return reply;
    }
    // A name whose record does not load is left out, and the listing goes on.
    for (const auto& name : driver_names())
        if (auto d = load_driver(name))
            reply.drivers.push_back(std::move(*d));
    return reply;
}

pr::DeletePrinterDriver::Reply handle(const Caller& caller, pr::DeletePrinterDriver::Args& args)
{
    pr::DeletePrinterDriver::Reply reply;
    if (!caller.administrator) {
        reply.status = ERROR_ACCESS_DENIED;
        return reply;
    }
    if (!known_environment(args.environment)) {
        reply.status = ERROR_INVALID_ENVIRONMENT;
        return reply;
    }
    // Held from the lookup through the in-use check to the deletion, so install_driver, which
    // takes the same lock, cannot rewrite the record in between.
    std::lock_guard lock(printers_mutex());
    auto d = load_driver(args.name);
    if (!d) {
        reply.status = ERROR_UNKNOWN_PRINTER_DRIVER;
        return reply;
    }
    // One printer that uses the driver is enough to refuse; the comparison takes the name from the
    // loaded record, not the caller's spelling.
    for (const auto& name : printer_names())
        if (auto p = load_printer(name); p && names_match(p->driver, d->name)) {
            reply.status = ERROR_PRINTER_DRIVER_IN_USE;
            return reply;
        }
    // The files stay, as Windows leaves them.
    reply.status = static_cast<uint32_t>(delete_tree(driver_key(d->name)));
    return reply;
}

}  // namespace vnx2::spooler
