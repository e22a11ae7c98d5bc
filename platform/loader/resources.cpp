/*
 * Turns a .res image into a flat list of entries in file order, and answers lookups and
 * enumerations by scanning that list. parse_res walks the records, checks each length against what
 * is left, and moves the bytes into the directory, with entries holding offsets into them. Text
 * ids are upper-cased both when parsed and when asked for, so plain equality ignores case. The
 * address of an entry serves as the HRSRC, so the list must not change once it is handed out.
 */
#include "loader/resources.h"

#include "loader/text.h"

#include <algorithm>
#include <cstring>

namespace vnx2::loader {
namespace {

constexpr size_t kFixedHeaderTail = 16;  // DataVersion, MemoryFlags, LanguageId, Version, Characteristics
// Two size DWORDs, the shortest type and name at 4 bytes each, and the fixed tail: 32 bytes.
constexpr size_t kMinHeader = 8 + 4 + 4 + kFixedHeaderTail;
constexpr size_t kTailGuard = 16;
constexpr LANGID kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t align4(size_t value) { return (value + 3) & ~size_t{3}; }

// Little-endian, without a bounds check: the caller makes sure that both bytes exist.
uint16_t read16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t read32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(read16(bytes, at)) | (static_cast<uint32_t>(read16(bytes, at + 2)) << 16);
}

// A type or name field of a record header, which ends at `end`.
bool read_id(const std::vector<uint8_t>& bytes, size_t& at, size_t end, ResourceId& out)
{
    // at moves only after a check against end, so this unsigned difference cannot wrap.
    if (end - at < 2)
        return false;
    uint16_t first = read16(bytes, at);
    if (first == 0xFFFF) {
        if (end - at < 4)
            return false;
        out = ResourceId::number(read16(bytes, at + 2));
        at += 4;
        return true;
    }
    std::u16string name;
    while (true) {
        if (end - at < 2)
            return false;
        uint16_t c = read16(bytes, at);
        at += 2;
        if (c == 0)
            break;
        name.push_back(static_cast<char16_t>(c));
    }
    // from_param refuses an empty name too, so such a record could not be asked for.
    if (name.empty())
        return false;
    out = ResourceId::text(name);
    return true;
}

bool all_zero(const std::vector<uint8_t>& bytes, size_t from)
{
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

ResourceId ResourceId::text(std::u16string_view name)
{
    return ResourceId{true, 0, to_upper(name)};
}

std::optional<ResourceId> ResourceId::from_param(LPCWSTR param)
{
    // A value that fits in 16 bits is an id in pointer form, so this test comes before the pointer
    // is read as text.
    if (IS_INTRESOURCE(param)) {
        if (!param)
            return std::nullopt;
        return number(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(param)));
    }
    std::u16string_view text_param(param, bounded_length(param));
    if (text_param.empty())
        return std::nullopt;
    // "#123" becomes id 123. At most five digits are taken, so value cannot overflow; "#70000"
    // exceeds 0xFFFF and "#12a" is not all digits, so both stay names.
    if (text_param[0] == u'#' && text_param.size() > 1 && text_param.size() <= 6) {
        uint32_t value = 0;
        bool digits = true;
        for (char16_t c : text_param.substr(1)) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<uint32_t>(c - u'0');
        }
        if (digits && value <= 0xFFFF)
            return number(static_cast<WORD>(value));
    }
    return text(text_param);
}

LPWSTR ResourceId::as_param() const
{
    // The pointer lives only as long as this ResourceId and its name stay unchanged.
    if (named)
        return const_cast<LPWSTR>(name.c_str());
    return MAKEINTRESOURCEW(id);
}

bool enumeration_order(const ResourceId& a, const ResourceId& b)
{
    if (a.named != b.named)
        return a.named;
    if (a.named)
        return a.name < b.name;
    return a.id < b.id;
}

const ResourceEntry* ResourceDirectory::find(const ResourceId& type, const ResourceId& name,
                                             LANGID language, DWORD* error) const
{
    std::vector<const ResourceEntry*> candidates;
    bool type_seen = false;
    for (const auto& entry : entries_) {
        if (!(entry.type == type))
            continue;
        // Remembered apart from the candidates, so that a failure can tell a missing type from a
        // missing name.
        type_seen = true;
        if (entry.name == name)
            candidates.push_back(&entry);
    }
    if (candidates.empty()) {
        if (error)
            *error = type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
        return nullptr;
    }

    // Gives the first match in file order, which decides between duplicates.
    auto with_language = [&](auto matches) -> const ResourceEntry* {
        for (const auto* entry : candidates) {
            if (matches(entry->language))
                return entry;
        }
        return nullptr;
    };
    const WORD primary = PRIMARYLANGID(language);
    // For 0x0C0C the primary language is 0x0C, so 0x0C0C is tried first, then 0x000C, and after
    // this list any entry with that primary, such as 0x040C.
    const WORD wanted[] = {
        language,
        static_cast<WORD>(MAKELANGID(primary, SUBLANG_NEUTRAL)),
    };
    for (WORD lang : wanted) {
        if (const auto* found = with_language([&](WORD l) { return l == lang; }))
            return found;
    }
    // Skipped for a neutral request, which would otherwise take whichever neutral entry comes
    // first in the file instead of following the order below.
    if (primary != LANG_NEUTRAL) {
        if (const auto* found = with_language([&](WORD l) { return PRIMARYLANGID(l) == primary; }))
            return found;
    }
    const WORD neutral[] = {
        static_cast<WORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)),
        static_cast<WORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)),
        static_cast<WORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)),
        kUsEnglish,
    };
    for (WORD lang : neutral) {
        if (const auto* found = with_language([&](WORD l) { return l == lang; }))
            return found;
    }
    return candidates.front();
}

bool ResourceDirectory::owns(const void* entry) const
{
    if (entries_.empty())
        return false;
    auto address = reinterpret_cast<uintptr_t>(entry);
    auto first = reinterpret_cast<uintptr_t>(entries_.data());
    auto end = reinterpret_cast<uintptr_t>(entries_.data() + entries_.size());
    // The remainder test refuses an address in the middle of an entry; LoadResource and
    // SizeofResource read the pointer as a ResourceEntry after this check.
    return address >= first && address < end && (address - first) % sizeof(ResourceEntry) == 0;
}

namespace {

std::vector<ResourceId> sorted_distinct(std::vector<ResourceId> ids)
{
    // std::unique drops only adjacent duplicates, so the sort has to come first.
    std::sort(ids.begin(), ids.end(), enumeration_order);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

std::vector<ResourceId> ResourceDirectory::types() const
{
    std::vector<ResourceId> out;
    for (const auto& entry : entries_)
        out.push_back(entry.type);
    return sorted_distinct(std::move(out));
}

std::vector<ResourceId> ResourceDirectory::names(const ResourceId& type) const
{
    std::vector<ResourceId> out;
    for (const auto& entry : entries_) {
        if (entry.type == type)
            out.push_back(entry.name);
    }
    return sorted_distinct(std::move(out));
}

std::vector<WORD> ResourceDirectory::languages(const ResourceId& type, const ResourceId& name) const
{
    std::vector<WORD> out;
    for (const auto& entry : entries_) {
        if (entry.type == type && entry.name == name)
            out.push_back(entry.language);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<ResourceDirectory> parse_res(const uint8_t* data, size_t size)
{
    // Null with size 0 is accepted and gives an empty directory.
    if (!data && size)
        return std::nullopt;
    return parse_res(std::vector<uint8_t>(data, data + size));
}

std::optional<ResourceDirectory> parse_res(std::vector<uint8_t> bytes)
{
    ResourceDirectory directory;
    const size_t size = bytes.size();
    size_t at = 0;
    while (at < size) {
        if (size - at < 8) {
            // Padding after the last record is all that may remain.
            if (!all_zero(bytes, at))
                return std::nullopt;
            break;
        }
        const uint32_t data_size = read32(bytes, at);
        const uint32_t header_size = read32(bytes, at + 4);
        // Headers are whole DWORDs, so that data starts DWORD aligned.
        if (header_size < kMinHeader || header_size % 4 != 0 || header_size > size - at)
            return std::nullopt;
        // Cannot pass size, as header_size was checked against the bytes left.
        const size_t header_end = at + header_size;

        ResourceEntry entry;
        size_t field = at + 8;
        if (!read_id(bytes, field, header_end, entry.type) || !read_id(bytes, field, header_end, entry.name))
            return std::nullopt;
        // With a numbered type and the name "AB" the ids end at 8 + 4 + 6 = 18 bytes into the
        // record, so the fixed tail starts at 20. Aligning the absolute offset works because each
        // record starts on a multiple of 4.
        field = align4(field);
        if (field > header_end || header_end - field < kFixedHeaderTail)
            return std::nullopt;
        // The language follows a 4-byte DataVersion and a 2-byte MemoryFlags.
        entry.language = read16(bytes, field + 6);
        // Compared with the bytes left rather than as a sum, which could overflow where size_t is
        // 32 bits.
        if (data_size > size - header_end)
            return std::nullopt;
        entry.offset = header_end;
        entry.size = data_size;

        // The leading empty record (type 0) only marks the format.
        // A repeated (type, name, language) is kept but never found: the
        // first one wins, as lookups go in file order.
        if (entry.type.named || entry.type.id != 0)
            directory.entries_.push_back(std::move(entry));
        // Data of 5 bytes moves on by 8. The last record may lack its padding, so the step stops
        // at size.
        at = std::min(align4(header_end + data_size), size);
    }
    // Zeros after the last resource: VerQueryValueA looks just past a
    // version tree for its spare room, and may be given a resource itself.
    bytes.resize(bytes.size() + kTailGuard, 0);
    directory.bytes_ = std::move(bytes);
    return directory;
}

}  // namespace vnx2::loader
