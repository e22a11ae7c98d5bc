// .reg files in the format of the registry editor version 5:
//
//   Windows Registry Editor Version 5.00           (UTF-16LE with BOM, CRLF)
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Key]              a key, created on import
//   "name"="text with \\ and \""                   REG_SZ
//   @="the default value"
//   "count"=dword:0000000a                         REG_DWORD
//   "blob"=hex:01,02,...,\                         REG_BINARY, wrapped near
//     03,04                                        80 columns
//   "path"=hex(2):25,00,...                        any other type by number,
//                                                  strings as UTF-16LE bytes
//   "old"=-                                        deletes the value
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Gone]            deletes the key tree
//
// Reading takes UTF-16LE (with BOM) or UTF-8 and never trusts the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::registry {

struct RegFileValue {
    std::u16string name;  // empty: the default value (@)
    bool remove = false;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegFileKey {
    std::u16string path;  // starts with a root's full name
    bool remove = false;
    std::vector<RegFileValue> values;
};

struct RegFile {
    std::vector<RegFileKey> keys;
};

// The file's bytes: BOM, header, keys and values.
std::vector<uint8_t> write_reg_file(const RegFile& file);

// Reads a whole file. A malformed line gives false and an error that names
// its line ("line 7: ..."); `file` holds nothing then.
bool read_reg_file(std::span<const uint8_t> bytes, RegFile& file, std::string& error);

// Exports a key and everything below it (key_path empty: HKEY_LOCAL_MACHINE
// and HKEY_USERS) from the registry of the running machine.
bool export_registry(std::u16string_view key_path, std::vector<uint8_t>& out, std::string& error);

// Reads the whole file first, then applies it to the running machine's
// registry through the Reg* functions. A malformed file changes nothing; a
// key that cannot be written stops the import with its name in `error`.
bool import_registry(const std::vector<uint8_t>& file, std::string& error);

}  // namespace vnx2::registry
