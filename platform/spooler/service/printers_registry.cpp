/*
 * Keeps printers, drivers and ports in the registry and turns their keys into records and back.
 * RegKey wraps one open key with typed reads and writes, and the functions after it build paths
 * below kPrintKey and work through it. A printer name goes through find_printer to get the stored
 * spelling, load_printer fills a record from the key, and store_printer writes the same values
 * back. Nothing is cached, so a lookup reads the registry again. No function here takes
 * printers_mutex: callers hold it across a check and the write that depends on it, and it must not
 * be locked twice by one thread.
 */
#include "spooler/service/printers_registry.h"

#include "common/case_fold.h"

#include <winspool.h>

#include <cstring>

namespace vnx2::spooler {

namespace pr = protocol;

// A static inside the function is created on first use, so code running during start-up can lock
// it too.
std::mutex& printers_mutex()
{
    static std::mutex mutex;
    return mutex;
}

RegKey::~RegKey()
{
    if (key_)
        RegCloseKey(key_);
}

// One object can be opened repeatedly. The old handle is closed and nulled first, so that a failed
// open doesn't leave a closed handle for the destructor to close again.
LONG RegKey::open(const std::u16string& path, bool write, HKEY root)
{
    if (key_)
        RegCloseKey(key_), key_ = nullptr;
    return RegOpenKeyExW(root, path.c_str(), 0, write ? KEY_ALL_ACCESS : KEY_READ, &key_);
}

// Opens the key if it exists and creates it, with any missing parents, if it doesn't. This lets
// store_printer serve both new printers and changed ones.
LONG RegKey::create(const std::u16string& path, HKEY root)
{
    if (key_)
        RegCloseKey(key_), key_ = nullptr;
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
}

bool RegKey::value(const std::u16string& name, DWORD& type, std::vector<uint8_t>& data) const
{
    DWORD size = 0;
    // Asks for the size first, then for the data. If the value grows between the two calls the
    // second one fails and the value counts as missing; if it shrinks, the last resize cuts the
    // buffer to fit.
    if (!key_ || RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    return true;
}

std::u16string RegKey::string(const char16_t* name, const std::u16string& fallback) const
{
    DWORD type = 0;
    std::vector<uint8_t> data;
    // The fallback stands in for a missing value or one of another type. A stored empty string is
    // returned as empty. REG_EXPAND_SZ text comes back with its variables unexpanded.
    if (!value(name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    // The registry counts bytes, so 8 bytes make 4 characters, and an odd last byte is dropped.
    std::u16string out(data.size() / 2, u'\0');
    std::memcpy(out.data(), data.data(), out.size() * 2);
    // Stored strings may or may not include their terminator; trailing nulls are removed so that
    // comparing and joining names works.
    while (!out.empty() && out.back() == u'\0')
        out.pop_back();
    return out;
}

DWORD RegKey::dword(const char16_t* name, DWORD fallback) const
{
    DWORD type = 0;
    std::vector<uint8_t> data;
    // The size is checked as well as the type, so the copy below never reads past the data.
    if (!value(name, type, data) || type != REG_DWORD || data.size() != 4)
        return fallback;
    DWORD out;
    std::memcpy(&out, data.data(), 4);
    return out;
}

std::vector<uint8_t> RegKey::binary(const char16_t* name) const
{
    DWORD type = 0;
    std::vector<uint8_t> data;
    // The type is not checked, and a missing value looks the same as an empty one.
    if (!value(name, type, data))
        return {};
    return data;
}

std::vector<std::u16string> RegKey::multi(const char16_t* name) const
{
    DWORD type = 0;
    std::vector<uint8_t> data;
    std::vector<std::u16string> out;
    if (!value(name, type, data) || type != REG_MULTI_SZ)
        return out;
    std::u16string all(data.size() / 2, u'\0');
    std::memcpy(all.data(), data.data(), all.size() * 2);
    size_t at = 0;
    // For "A", null, "B", null, null the loop takes "A" at 0 and "B" at 2, then finds an empty
    // string at 4 and stops. Data without its last terminator still yields the final string, since
    // the end of the data closes it.
    while (at < all.size()) {
        size_t end = all.find(u'\0', at);
        if (end == std::u16string::npos)
            end = all.size();
        if (end == at)
            break;
        out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

LONG RegKey::set_value(const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) const
{
    // Covers the other setters too, as they all write through here: setting a value with no open
    // key gives an error code.
    if (!key_)
        return ERROR_INVALID_HANDLE;
    return RegSetValueExW(key_, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG RegKey::set_string(const char16_t* name, const std::u16string& value) const
{
    // The registry expects the terminator to be counted, so "RAW" is stored as 8 bytes. The buffer
    // starts zeroed and the copy leaves the last two bytes alone.
    std::vector<uint8_t> data((value.size() + 1) * 2, 0);
    std::memcpy(data.data(), value.data(), value.size() * 2);
    return set_value(name, REG_SZ, data);
}

LONG RegKey::set_dword(const char16_t* name, DWORD value) const
{
    std::vector<uint8_t> data(4);
    std::memcpy(data.data(), &value, 4);
    return set_value(name, REG_DWORD, data);
}

LONG RegKey::set_binary(const char16_t* name, const std::vector<uint8_t>& value) const
{
    return set_value(name, REG_BINARY, value);
}

LONG RegKey::set_multi(const char16_t* name, const std::vector<std::u16string>& value) const
{
    std::u16string all;
    for (const auto& item : value)
        all += item, all += u'\0';
    all += u'\0';
    // An empty list is written as two nulls, which multi reads back as no strings. A list of "A"
    // is "A" and two nulls, one ending the string and one the list.
    if (value.empty())
        all += u'\0';
    std::vector<uint8_t> data(all.size() * 2);
    std::memcpy(data.data(), all.data(), data.size());
    return set_value(name, REG_MULTI_SZ, data);
}

std::vector<std::u16string> RegKey::subkeys() const
{
    std::vector<std::u16string> out;
    if (!key_)
        return out;
    // Collects all names before returning, so a caller may delete the subkeys without shifting the
    // index. Any error ends the loop, normally the one saying there are no more.
    for (DWORD i = 0;; ++i) {
        char16_t name[512];
        // Must be set anew for each name, because the call replaces the buffer size with the
        // length it found.
        DWORD size = 512;
        if (RegEnumKeyExW(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.emplace_back(name, size);
    }
    return out;
}

std::vector<std::u16string> RegKey::value_names() const
{
    std::vector<std::u16string> out;
    if (!key_)
        return out;
    for (DWORD i = 0;; ++i) {
        // Value names can be 16383 characters long, far longer than key names, so the buffer
        // allows for that and the terminator.
        std::u16string name(16384, u'\0');
        DWORD size = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key_, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        name.resize(size);
        out.push_back(name);
    }
    return out;
}

LONG delete_tree(const std::u16string& path)
{
    {
        RegKey key;
        if (LONG error = key.open(path, true))
            return error;
        // Children go first, because RegDeleteKeyW refuses a key that still has subkeys. A child
        // that can't be deleted therefore shows up as the error of its parent. The block closes
        // this key before it is deleted itself.
        for (const auto& sub : key.subkeys())
            delete_tree(path + u"\\" + sub);
    }
    return RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// The name is joined in unchecked; callers pass names that came through find_printer or
// valid_printer_name, which keep out backslashes.
std::u16string printer_key(const std::u16string& printer) { return std::u16string(kPrintKey) + u"\\Printers\\" + printer; }

std::u16string driver_key(const std::u16string& driver)
{
    return std::u16string(kPrintKey) + u"\\Environments\\" + kEnvironment + u"\\Drivers\\Version-3\\" + driver;
}

std::u16string monitor_key(const std::u16string& monitor) { return std::u16string(kPrintKey) + u"\\Monitors\\" + monitor; }

bool names_match(const std::u16string& a, const std::u16string& b) { return vnx2::names_equal(a, b); }

std::vector<std::u16string> printer_names()
{
    RegKey key;
    // If the Printers key can't be opened, subkeys returns an empty list, so that reads as having
    // no printers.
    key.open(std::u16string(kPrintKey) + u"\\Printers");
    return key.subkeys();
}

std::optional<std::u16string> find_printer(const std::u16string& name)
{
    // A name with a backslash is a path such as "\\PC1\Laser"; the computer part has to be taken
    // off before the lookup.
    if (name.empty() || name.find(u'\\') != std::u16string::npos)
        return std::nullopt;
    for (const auto& known : printer_names())
        if (names_match(known, name))
            return known;
    return std::nullopt;
}

std::optional<pr::PrinterRecord> load_printer(const std::u16string& name)
{
    auto found = find_printer(name);
    if (!found)
        return std::nullopt;
    RegKey key;
    if (key.open(printer_key(*found)) != ERROR_SUCCESS)
        return std::nullopt;
    pr::PrinterRecord p;
    // Values that are missing get a default, so a key written only in part by other software still
    // loads. The job count isn't stored; callers that need it fill it in.
    p.name = key.string(u"Name", *found);
    p.share = key.string(u"Share Name");
    p.port = key.string(u"Port");
    p.driver = key.string(u"Printer Driver");
    p.comment = key.string(u"Description");
    p.location = key.string(u"Location");
    p.sepfile = key.string(u"Separator File");
    p.print_processor = key.string(u"Print Processor", u"WinPrint");
    p.datatype = key.string(u"Datatype", u"RAW");
    p.parameters = key.string(u"Parameters");
    p.devmode = key.binary(u"Default DevMode");
    p.attributes = key.dword(u"Attributes");
    p.priority = key.dword(u"Priority", 1);
    p.default_priority = key.dword(u"Default Priority");
    p.start_time = key.dword(u"StartTime");
    p.until_time = key.dword(u"UntilTime");
    p.status = key.dword(u"Status");
    p.not_selected_timeout = key.dword(u"dnsTimeout", 15000);
    p.retry_timeout = key.dword(u"txTimeout", 45000);
    return p;
}

LONG store_printer(const pr::PrinterRecord& p)
{
    RegKey key;
    if (LONG error = key.create(printer_key(p.name)))
        return error;
    LONG error = 0;
    // Keeps the first error and lets the remaining writes go ahead, so a nonzero result means some
    // values may be new and others old.
    auto keep = [&](LONG e) { if (!error) error = e; };
    keep(key.set_string(u"Name", p.name));
    keep(key.set_string(u"Share Name", p.share));
    keep(key.set_string(u"Port", p.port));
    keep(key.set_string(u"Printer Driver", p.driver));
    keep(key.set_string(u"Description", p.comment));
    keep(key.set_string(u"Location", p.location));
    keep(key.set_string(u"Separator File", p.sepfile));
    keep(key.set_string(u"Print Processor", p.print_processor));
    keep(key.set_string(u"Datatype", p.datatype));
    keep(key.set_string(u"Parameters", p.parameters));
    keep(key.set_binary(u"Default DevMode", p.devmode));
    keep(key.set_dword(u"Attributes", p.attributes));
    keep(key.set_dword(u"Priority", p.priority));
    keep(key.set_dword(u"Default Priority", p.default_priority));
    keep(key.set_dword(u"StartTime", p.start_time));
    keep(key.set_dword(u"UntilTime", p.until_time));
    keep(key.set_dword(u"Status", p.status));
    keep(key.set_dword(u"dnsTimeout", p.not_selected_timeout));
    keep(key.set_dword(u"txTimeout", p.retry_timeout));
    RegKey data;
    // Creates the driver's data key if needed and leaves an existing one with its contents. As it
    // lies under the printer's key, delete_tree removes it with the printer.
    keep(data.create(printer_key(p.name) + u"\\PrinterDriverData"));
    return error;
}

std::vector<std::u16string> driver_names()
{
    RegKey key;
    key.open(std::u16string(kPrintKey) + u"\\Environments\\" + kEnvironment + u"\\Drivers\\Version-3");
    return key.subkeys();
}

std::u16string driver_directory()
{
    char16_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    return std::u16string(system, n) + u"\\spool\\drivers\\w32x86";
}

std::u16string driver_version_directory() { return driver_directory() + u"\\3"; }

std::optional<pr::DriverRecord> load_driver(const std::u16string& name)
{
    if (name.empty() || name.find(u'\\') != std::u16string::npos)
        return std::nullopt;
    RegKey key;
    if (key.open(driver_key(name)) != ERROR_SUCCESS)
        return std::nullopt;
    // Registry paths ignore case, so "plotter" opens the key of "Plotter"; the loop finds the
    // stored spelling for the record.
    std::u16string canonical = name;
    for (const auto& known : driver_names())
        if (names_match(known, name))
            canonical = known;
    std::u16string dir = driver_version_directory() + u"\\";
    // The key holds bare file names, and the record gets full paths. An empty name stays empty, so
    // a driver without a help file doesn't end up with the folder as its path.
    auto full = [&](const std::u16string& file) { return file.empty() ? file : dir + file; };
    pr::DriverRecord d;
    d.version = key.dword(u"Version", 3);
    d.name = canonical;
    d.environment = kEnvironment;
    d.driver_path = full(key.string(u"Driver"));
    d.data_file = full(key.string(u"Data File"));
    d.config_file = full(key.string(u"Configuration File"));
    d.help_file = full(key.string(u"Help File"));
    for (const auto& file : key.multi(u"Dependent Files"))
        d.dependent_files.push_back(full(file));
    d.monitor = key.string(u"Monitor");
    d.datatype = key.string(u"Datatype");
    return d;
}

std::vector<pr::PortRecord> local_ports()
{
    std::vector<pr::PortRecord> out;
    // Skips names already listed, so "LPT1:" appears once even when the Ports key has it as well.
    auto add = [&](const std::u16string& name) {
        for (const auto& p : out)
            if (names_match(p.name, name))
                return;
        DWORD type = PORT_TYPE_WRITE;
        // Tests for a prefix: LPT and USB ports can be read and written, others such as "FILE:"
        // are write-only.
        if (name.rfind(u"LPT", 0) == 0 || name.rfind(u"USB", 0) == 0)
            type |= PORT_TYPE_READ;
        out.push_back({name, kLocalMonitor, kLocalMonitor, type});
    };
    for (const char16_t* name : {u"LPT1:", u"LPT2:", u"USB001", u"FILE:", u"NUL:"})
        add(name);
    // Ports added to the local port monitor live where Windows keeps them.
    RegKey key;
    // Here the value names are the port names and their data is not used. Without the key, the
    // list is just the fixed ports.
    if (key.open(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports") == ERROR_SUCCESS)
        for (const auto& name : key.value_names())
            add(name);
    return out;
}

bool port_exists(const std::u16string& port)
{
    for (const auto& p : local_ports())
        if (names_match(p.name, port))
            return true;
    return false;
}

std::u16string base_name(const std::u16string& path)
{
    // The colon counts as a separator, so "C:a.dll" gives "a.dll". A path ending in a separator
    // gives an empty name.
    size_t slash = path.find_last_of(u"\\/:");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace vnx2::spooler
