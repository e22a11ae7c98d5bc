// The printer side's state as Windows keeps it in the registry, under
// HKLM\SYSTEM\CurrentControlSet\Control\Print: Printers\<name>,
// Environments\Windows NT x86\Drivers\Version-3\<driver>, Monitors\<name>
// and Forms. Setup and the trouble shooter read these keys directly, and a
// restarted spooler finds everything there again.
#pragma once

#include "spooler/protocol/records_printers.h"

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::spooler {

inline constexpr const char16_t* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr const char16_t* kEnvironment = u"Windows NT x86";
inline constexpr const char16_t* kLocalMonitor = u"Local Port";

// One lock for every change of the printer side's keys: a check and the
// write it allows happen together.
std::mutex& printers_mutex();

// An open key, closed with the object.
class RegKey {
public:
    RegKey() = default;
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }

    // Opens HKLM\<path> for reading or writing; the error code.
    LONG open(const std::u16string& path, bool write = false, HKEY root = HKEY_LOCAL_MACHINE);
    LONG create(const std::u16string& path, HKEY root = HKEY_LOCAL_MACHINE);
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

    std::u16string string(const char16_t* name, const std::u16string& fallback = {}) const;
    DWORD dword(const char16_t* name, DWORD fallback = 0) const;
    std::vector<uint8_t> binary(const char16_t* name) const;
    std::vector<std::u16string> multi(const char16_t* name) const;
    // Any value: false when missing.
    bool value(const std::u16string& name, DWORD& type, std::vector<uint8_t>& data) const;

    LONG set_string(const char16_t* name, const std::u16string& value) const;
    LONG set_dword(const char16_t* name, DWORD value) const;
    LONG set_binary(const char16_t* name, const std::vector<uint8_t>& value) const;
    LONG set_multi(const char16_t* name, const std::vector<std::u16string>& value) const;
    LONG set_value(const std::u16string& name, DWORD type, const std::vector<uint8_t>& data) const;

    std::vector<std::u16string> subkeys() const;
    std::vector<std::u16string> value_names() const;

private:
    HKEY key_ = nullptr;
};

// Deletes a key with everything below it.
LONG delete_tree(const std::u16string& path);

std::u16string printer_key(const std::u16string& printer);
std::u16string driver_key(const std::u16string& driver);
std::u16string monitor_key(const std::u16string& monitor);

// The printer's canonical name when it exists (names ignore case).
std::optional<std::u16string> find_printer(const std::u16string& name);
std::optional<protocol::PrinterRecord> load_printer(const std::u16string& name);
LONG store_printer(const protocol::PrinterRecord& printer);
std::vector<std::u16string> printer_names();

std::optional<protocol::DriverRecord> load_driver(const std::u16string& name);
// Copies a driver's files into the driver folder (full paths are copied, bare
// names must be there already) and records it, upgrading one of that name.
DWORD install_driver(const protocol::DriverRecord& driver);
std::vector<std::u16string> driver_names();
// <system>\spool\drivers\w32x86 and its version folder "3".
std::u16string driver_directory();
std::u16string driver_version_directory();

std::vector<protocol::PortRecord> local_ports();
bool port_exists(const std::u16string& port);

bool names_match(const std::u16string& a, const std::u16string& b);

// The file name of a path (what a driver's files are kept under).
std::u16string base_name(const std::u16string& path);

}  // namespace vnx2::spooler
