/*
 * Answers a query about one address by parsing the whole text of a maps file into a list of
 * mappings and locating the page in it. The search relies on the kernel listing mappings in
 * ascending address order. Reading the text is kept apart from describing an address, so the
 * latter works on whatever text it is given. The parsed entries hold views into that text, which
 * must outlive them; the returned record holds only plain values.
 */
#include "kernel/memory/process_maps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace vnx2::kernel {
namespace {

constexpr uintptr_t kPageSize = 4096;

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    std::string_view perms;
    std::string_view path;  // "" for anonymous memory, "[heap]" and the like for the kernel's own
};

// Consumes the digits from the front of text, leaving it at the first character that is not one.
// On failure text is unchanged.
bool parse_hex(std::string_view& text, uintptr_t& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{})
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// Takes one space-separated field off the front of text; an empty result means nothing was left.
std::string_view next_field(std::string_view& text)
{
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(begin);
    size_t end = text.find(' ');
    std::string_view field = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return field;
}

// One line: "start-end perms offset dev inode [path]".
bool parse_line(std::string_view line, Mapping& mapping)
{
    if (!parse_hex(line, mapping.start) || line.empty() || line.front() != '-')
        return false;
    line.remove_prefix(1);
    if (!parse_hex(line, mapping.end))
        return false;
    mapping.perms = next_field(line);
    next_field(line);  // offset
    next_field(line);  // device
    next_field(line);  // inode
    // The path is the whole rest of the line rather than one more field, because file names may
    // contain spaces.
    size_t begin = line.find_first_not_of(' ');
    mapping.path = begin == std::string_view::npos ? std::string_view{} : line.substr(begin);
    // protection_of() and type_of() index perms up to position 3 without checking, so shorter ones
    // are rejected here, as are empty ranges.
    return mapping.perms.size() >= 4 && mapping.start < mapping.end;
}

std::vector<Mapping> parse_maps(std::string_view maps)
{
    std::vector<Mapping> mappings;
    while (!maps.empty()) {
        size_t end = maps.find('\n');
        Mapping mapping;
        if (parse_line(maps.substr(0, end), mapping))
            mappings.push_back(mapping);
        // Without a final newline, the rest of the text is the last line; clearing it ends the
        // loop.
        maps.remove_prefix(end == std::string_view::npos ? maps.size() : end + 1);
    }
    return mappings;
}

bool is_file(const Mapping& mapping) { return !mapping.path.empty() && mapping.path.front() != '['; }

// Windows has no write-only protection, so "-w-" is reported as PAGE_READWRITE, and write with
// execute as PAGE_EXECUTE_READWRITE.
DWORD protection_of(std::string_view perms)
{
    bool read = perms[0] == 'r', write = perms[1] == 'w', execute = perms[2] == 'x';
    if (execute)
        return write ? PAGE_EXECUTE_READWRITE : read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (write)
        return PAGE_READWRITE;
    return read ? PAGE_READONLY : PAGE_NOACCESS;
}

DWORD type_of(const Mapping& mapping, const std::vector<Mapping>& mappings)
{
    if (is_file(mapping)) {
        // A module's data and read-only parts are mapped without execute permission, so the whole
        // list is searched for an executable mapping of the same file.
        for (const auto& other : mappings)
            if (other.path == mapping.path && other.perms[2] == 'x')
                return MEM_IMAGE;
        return MEM_MAPPED;
    }
    return mapping.perms[3] == 's' ? MEM_MAPPED : MEM_PRIVATE;
}

bool same_region(const Mapping& a, const Mapping& b)
{
    return a.end == b.start && a.perms == b.perms && a.path == b.path;
}

}  // namespace

std::string read_process_maps()
{
    std::string text;
    if (FILE* file = std::fopen("/proc/self/maps", "r")) {
        char buffer[16384];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

MEMORY_BASIC_INFORMATION describe_mapped_address(std::string_view maps, uintptr_t address, uintptr_t limit)
{
    uintptr_t page = address & ~(kPageSize - 1);
    auto mappings = parse_maps(maps);
    MEMORY_BASIC_INFORMATION info{};
    info.BaseAddress = reinterpret_cast<PVOID>(page);

    size_t i = 0;
    // Stops at the first mapping that ends above the page; it either holds the page or lies beyond
    // the gap the page is in.
    while (i < mappings.size() && mappings[i].end <= page)
        ++i;
    if (i == mappings.size() || mappings[i].start > page) {
        // With the page at 0x5000 and the next mapping at 0x9000, the free region is 0x4000 bytes.
        // Empty maps text makes everything up to limit free.
        uintptr_t end = i == mappings.size() ? limit : std::min(mappings[i].start, limit);
        info.RegionSize = end > page ? end - page : kPageSize;
        info.State = MEM_FREE;
        info.Protect = PAGE_NOACCESS;
        return info;
    }

    const Mapping& mapping = mappings[i];
    // Windows reports neighbouring pages of equal attributes as one region, so adjoining mappings
    // that match in permissions and path are joined.
    size_t last = i;
    while (last + 1 < mappings.size() && same_region(mappings[last], mappings[last + 1]))
        ++last;
    size_t first = i;
    // A file's mappings that follow each other form one allocation (a module).
    if (is_file(mapping))
        while (first > 0 && mappings[first - 1].end == mappings[first].start && mappings[first - 1].path == mapping.path)
            --first;

    bool accessible = mapping.perms.substr(0, 3) != "---";
    info.AllocationBase = reinterpret_cast<PVOID>(mappings[first].start);
    info.AllocationProtect = protection_of(mappings[first].perms);
    // Counted from the queried page, not from the start of the mapping, to match BaseAddress.
    info.RegionSize = mappings[last].end - page;
    info.State = accessible ? MEM_COMMIT : MEM_RESERVE;
    // Reserved memory has no protection of its own, hence 0 rather than PAGE_NOACCESS.
    info.Protect = accessible ? protection_of(mapping.perms) : 0;
    info.Type = type_of(mapping, mappings);
    return info;
}

}  // namespace vnx2::kernel
