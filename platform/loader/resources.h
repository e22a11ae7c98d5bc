// A module's compiled resources: the .res image that windres writes (a run
// of RESOURCEHEADER records, DWORD aligned), parsed into a directory of
// (type, name, language) -> bytes. The bytes come from outside the process,
// so the parser accepts any input and rejects what is malformed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vnx2::loader {

// A resource type or name: an integer id, or a string kept in upper case
// (names compare ignoring case).
struct ResourceId {
    bool named = false;
    WORD id = 0;
    std::u16string name;

    static ResourceId number(WORD id) { return ResourceId{false, id, {}}; }
    static ResourceId text(std::u16string_view name);
    // A parameter of the resource functions: MAKEINTRESOURCE(id), "#123" or a
    // name. nullopt for NULL or an empty name.
    static std::optional<ResourceId> from_param(LPCWSTR param);

    // The form callbacks receive: MAKEINTRESOURCE(id) or the name.
    LPWSTR as_param() const;

    bool operator==(const ResourceId& other) const = default;
};

// Enumeration order: names first, in code-unit order, then ids ascending.
bool enumeration_order(const ResourceId& a, const ResourceId& b);

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    size_t offset = 0;  // of the data within the directory's bytes
    size_t size = 0;
};

class ResourceDirectory {
public:
    ResourceDirectory() = default;
    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;
    ResourceDirectory(ResourceDirectory&&) = default;
    ResourceDirectory& operator=(ResourceDirectory&&) = default;

    // Finds a resource; language falls back from the exact one to the same
    // primary language, the neutral ones, US English and then the first
    // one present. nullptr with ERROR_RESOURCE_TYPE_NOT_FOUND or
    // ERROR_RESOURCE_NAME_NOT_FOUND in *error.
    const ResourceEntry* find(const ResourceId& type, const ResourceId& name, LANGID language,
                              DWORD* error) const;

    std::span<const uint8_t> data(const ResourceEntry& entry) const
    {
        return {bytes_.data() + entry.offset, entry.size};
    }

    const std::vector<ResourceEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

    // Whether a pointer names one of this directory's entries (HRSRC checks).
    bool owns(const void* entry) const;

    // Distinct types, names of a type, languages of a name, in enumeration order.
    std::vector<ResourceId> types() const;
    std::vector<ResourceId> names(const ResourceId& type) const;
    std::vector<WORD> languages(const ResourceId& type, const ResourceId& name) const;

private:
    friend std::optional<ResourceDirectory> parse_res(std::vector<uint8_t> bytes);

    std::vector<uint8_t> bytes_;
    std::vector<ResourceEntry> entries_;
};

// Parses a .res image. nullopt when a record is truncated or inconsistent;
// never reads outside [data, data + size).
std::optional<ResourceDirectory> parse_res(const uint8_t* data, size_t size);
std::optional<ResourceDirectory> parse_res(std::vector<uint8_t> bytes);

// The bytes of a resource of a loaded module (NULL: the program), for the
// user and GDI modules (dialogs, icons, bitmaps). Valid until the module's
// last FreeLibrary. When there is none, the span's data() is null and the
// last error says why (ERROR_RESOURCE_DATA/TYPE/NAME_NOT_FOUND,
// ERROR_MOD_NOT_FOUND).
std::span<const uint8_t> find_resource_data(HMODULE module, LPCWSTR type, LPCWSTR name, WORD lang);

}  // namespace vnx2::loader
