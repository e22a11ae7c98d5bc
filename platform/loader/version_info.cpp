// GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW over the
// VERSIONINFO resource of any file, read from disk.
#include "loader/version_info.h"

#include "loader/elf_image.h"
#include "loader/modules.h"
#include "loader/nls_bridge.h"
#include "loader/resources.h"
#include "loader/text.h"

#include <algorithm>
#include <cstring>

namespace vnx2::loader {
namespace {

// Written low byte first by write32, so the bytes in memory read V, N, X, 2 in that order.
constexpr uint32_t kAnsiRoomSignature = 0x32584E56;  // "VNX2"
// A full block is the tree padded to four bytes, this trailer, then spare room as large as the
// padded tree. A tree of 90 bytes gives 92 + 8 + 92 = 192.
constexpr size_t kTrailer = 8;                       // signature, size of the whole block
constexpr size_t kMaxDepth = 16;

// Rounds up to a multiple of four: 38 becomes 40, 40 stays. Callers pass offsets from the block's
// start, so alignment does not depend on where the buffer lies in memory.
size_t align4(size_t value) { return (value + 3) & ~size_t{3}; }

// Joins two bytes, low one first, so the data needs no alignment. There is no bounds check here:
// the caller must have made sure that at + 1 is inside the span.
uint16_t read16(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t read32(std::span<const uint8_t> bytes, size_t at)
{
    return read16(bytes, at) | (static_cast<uint32_t>(read16(bytes, at + 2)) << 16);
}

void write32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The block a VerQueryValue caller passes: as long as its root says.
std::span<const uint8_t> caller_block(LPCVOID block)
{
    // VerQueryValue receives no buffer size, so the root's first word is the only bound there is.
    // make_version_block and version_info_copy both rewrite that word to match the bytes really
    // present.
    const auto* bytes = static_cast<const uint8_t*>(block);
    size_t length = static_cast<size_t>(bytes[0] | (bytes[1] << 8));
    return {bytes, length};
}

}  // namespace

std::optional<VersionNode> read_version_node(std::span<const uint8_t> block, size_t offset)
{
    // Six bytes hold the three header words. Comparing offset first keeps the subtraction from
    // wrapping.
    if (offset > block.size() || block.size() - offset < 6)
        return std::nullopt;
    VersionNode node;
    node.offset = offset;
    size_t length = read16(block, offset);
    // A length under 6 would not cover its own header. Refusing it also means that a node read
    // here ends past its start, which is what moves the sibling walk in find_version_node forward.
    if (length < 6 || length > block.size() - offset)
        return std::nullopt;
    node.end = offset + length;
    node.value_length = read16(block, offset + 2);
    node.text = read16(block, offset + 4) == 1;
    size_t at = offset + 6;
    while (true) {
        // The key's terminator must lie inside the node. Since at advances only after this test,
        // it does not pass node.end and the subtraction cannot wrap.
        if (node.end - at < 2)
            return std::nullopt;
        char16_t c = static_cast<char16_t>(read16(block, at));
        at += 2;
        if (c == 0)
            break;
        node.key.push_back(c);
    }
    // The root's key VS_VERSION_INFO takes 32 bytes with its terminator, so at is 38 and the value
    // starts at 40. A node that ends right after its key has no padding, hence the clamp to
    // node.end.
    node.value_offset = std::min(align4(at), node.end);
    // Text lengths count UTF-16 units, so they are doubled. A length that claims more than the
    // node holds is cut to the node's end on the next line.
    size_t wanted = node.text ? size_t{node.value_length} * 2 : node.value_length;
    node.value_bytes = std::min(wanted, node.end - node.value_offset);
    // For a node without children this comes out as node.end, and a walk over the children stops
    // before its first step.
    node.children = std::min(align4(node.value_offset + node.value_bytes), node.end);
    return node;
}

std::optional<VersionNode> find_version_node(std::span<const uint8_t> block, std::u16string_view path)
{
    // The walk starts at the root, so an empty path or one made only of backslashes returns the
    // root itself.
    auto node = read_version_node(block, 0);
    size_t depth = 0;
    while (node && !path.empty()) {
        // Runs of backslashes count as one separator, and leading or trailing ones are ignored.
        size_t start = path.find_first_not_of(u'\\');
        if (start == std::u16string_view::npos)
            break;
        path.remove_prefix(start);
        size_t stop = path.find(u'\\');
        std::u16string_view key = path.substr(0, stop);
        path.remove_prefix(stop == std::u16string_view::npos ? path.size() : stop);
        // Sixteen keys are accepted; a seventeenth ends the search as not found.
        if (++depth > kMaxDepth)
            return std::nullopt;

        std::optional<VersionNode> match;
        size_t at = node->children;
        while (!match && at < node->end) {
            // Cutting the span at the parent's end refuses a child that reaches past its parent,
            // while offsets still count from the start of the block. An unreadable child ends the
            // search on this level, because without its length the next sibling cannot be located.
            auto child = read_version_node(block.first(node->end), at);
            if (!child)
                break;
            // The first matching sibling wins; later ones with the same key are not reached.
            if (equal_ignore_case(child->key, key))
                match = std::move(child);
            else
                at = align4(child->end);
        }
        node = std::move(match);
    }
    return node;
}

std::vector<uint8_t> make_version_block(std::span<const uint8_t> resource)
{
    if (resource.size() < 6)
        return {};
    // The resource may be shorter than its root claims, so the smaller size counts. Only the root
    // is checked here; nodes below it are checked when a path leads to them.
    size_t length = std::min<size_t>(read16(resource, 0), resource.size());
    if (!read_version_node(resource.first(length), 0))
        return {};
    const size_t room = align4(length);
    // The spare room mirrors the padded tree: each value has a place at its own offset in the
    // second half, so ANSI copies of separate values do not overwrite each other.
    std::vector<uint8_t> block(room + kTrailer + room, 0);
    std::copy_n(resource.begin(), length, block.begin());
    // Stores the clamped length in the root, since later queries take the tree's size from there.
    // It came from a 16-bit field, so two bytes suffice.
    block[0] = static_cast<uint8_t>(length);
    block[1] = static_cast<uint8_t>(length >> 8);
    write32(block, room, kAnsiRoomSignature);
    write32(block, room + 4, static_cast<uint32_t>(block.size()));
    return block;
}

std::optional<AnsiRoom> ansi_room(std::span<const uint8_t> block, const VersionNode& node)
{
    // `block` spans the tree only; the trailer follows it in the caller's buffer.
    const uint8_t* base = block.data();
    // Must round exactly as make_version_block does, or the trailer is looked for in the wrong
    // place.
    const size_t room = align4(block.size());
    std::span<const uint8_t> trailer(base + room, kTrailer);
    if (read32(trailer, 0) != kAnsiRoomSignature || read32(trailer, 4) != room + kTrailer + room)
        return std::nullopt;
    // With a tree of 90 bytes and a value at offset 40, the copy goes to 92 + 8 + 40 = 140. The
    // capacity is the UTF-16 value's size in bytes.
    return AnsiRoom{room + kTrailer + node.value_offset, node.value_bytes};
}

namespace {

// The version resource of a file found as LoadLibrary finds modules; the
// bytes are the resource's, or empty with the reason in *error.
std::vector<uint8_t> version_block_of(LPCWSTR name, const void* caller, DWORD* error)
{
    if (!name || !*name) {
        *error = ERROR_INVALID_PARAMETER;
        return {};
    }
    std::u16string_view file(name, bounded_length(name));
    SearchFolders folders;
    // Only a bare file name is looked up in the caller's search folders; a name with a path goes
    // to search_module with none.
    if (!has_path(file)) {
        folders = ModuleRegistry::instance().search_folders(caller);
    }
    auto found = search_module(file, folders, path_resolver());
    if (!found) {
        *error = ERROR_FILE_NOT_FOUND;
        return {};
    }
    ElfImage image;
    // The loader's code for a file that is no image is turned into the one the version functions
    // report; other read errors pass through unchanged.
    if (DWORD read = read_elf_file(found->host, image); read != ERROR_SUCCESS) {
        *error = read == ERROR_BAD_EXE_FORMAT ? ERROR_BAD_FORMAT : read;
        return {};
    }
    auto directory = image.has_resources ? parse_res(std::move(image.resources)) : std::nullopt;
    if (!directory || directory->empty()) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return {};
    }
    // Points into directory's entries, so directory has to stay alive and unchanged until the
    // block has been made.
    const ResourceEntry* version = nullptr;
    for (const auto& entry : directory->entries()) {
        if (!entry.type.named && entry.type.id == 16) {  // RT_VERSION; the first one, as there is one
            version = &entry;
            break;
        }
    }
    if (!version) {
        *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return {};
    }
    auto block = make_version_block(directory->data(*version));
    if (block.empty())
        *error = ERROR_INVALID_DATA;
    return block;
}

std::u16string widen_ascii_or_ansi(const char* text, bool* ok)
{
    *ok = true;
    std::u16string wide;
    for (const char* p = text; *p; ++p) {
        // ASCII is widened directly. The first other byte discards what was gathered and converts
        // the whole string again, because a character may span several bytes. *ok tells a failed
        // conversion from an empty string.
        if (static_cast<unsigned char>(*p) >= 0x80) {
            auto converted = from_ansi(text);
            *ok = converted.has_value();
            return converted.value_or(std::u16string());
        }
        wide.push_back(static_cast<char16_t>(*p));
    }
    return wide;
}

}  // namespace
}  // namespace vnx2::loader

using namespace vnx2::loader;

namespace {

DWORD version_info_size(LPCWSTR name, const void* caller)
{
    DWORD error = 0;
    auto block = version_block_of(name, caller, &error);
    if (block.empty()) {
        SetLastError(error);
        return 0;
    }
    // Counts the trailer and the spare room too, so a buffer of this size can later serve
    // VerQueryValueA.
    return static_cast<DWORD>(block.size());
}

BOOL version_info_copy(LPCWSTR name, const void* caller, DWORD length, LPVOID data)
{
    if (!data || length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = 0;
    // Nothing is kept from the size query: the file is found, read and parsed again on each call.
    auto block = version_block_of(name, caller, &error);
    if (block.empty()) {
        SetLastError(error);
        return FALSE;
    }
    auto* out = static_cast<uint8_t*>(data);
    if (length >= block.size()) {
        std::copy(block.begin(), block.end(), out);
        return TRUE;
    }
    // A cut copy: the tree ends where the buffer does, and there is no
    // room for ANSI strings.
    std::copy_n(block.begin(), length, out);
    // A tree of 800 bytes copied into 500 gets a root length of 500. Nodes that reach past the cut
    // then fail read_version_node's bounds test and are not found.
    size_t tree = std::min<size_t>(read16(block, 0), length);
    out[0] = static_cast<uint8_t>(tree);
    if (length > 1)
        out[1] = static_cast<uint8_t>(tree >> 8);
    return TRUE;
}

std::optional<std::u16string> wide_name(LPCSTR name)
{
    // A null name gives an empty string, not nullopt, which is kept for failed conversions. The
    // callers test the original pointer again and pass null on, so it ends as
    // ERROR_INVALID_PARAMETER.
    if (!name)
        return std::u16string();
    bool ok = false;
    std::u16string wide = widen_ascii_or_ansi(name, &ok);
    if (!ok)
        return std::nullopt;
    return wide;
}

}  // namespace

// Size of the block GetFileVersionInfoW fills for a file; 0 with
// ERROR_FILE_NOT_FOUND, ERROR_RESOURCE_DATA_NOT_FOUND (no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND (resources without a version) or
// ERROR_BAD_FORMAT (not an image).
extern "C" __attribute__((noinline)) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename,
                                                                         LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    // The return address must be taken in the exported function itself, which noinline keeps as a
    // real call; inside a helper it would point into the loader instead of at the program's code.
    return version_info_size(lptstrFilename, __builtin_return_address(0));
}

extern "C" __attribute__((noinline)) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename,
                                                                         LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    auto name = wide_name(lptstrFilename);
    if (!name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return version_info_size(lptstrFilename ? name->c_str() : nullptr, __builtin_return_address(0));
}

// Copies the version block of a file into lpData; a smaller dwLen gets the
// block cut to dwLen bytes.
extern "C" __attribute__((noinline)) BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle,
                                                                    DWORD dwLen, LPVOID lpData)
{
    return version_info_copy(lptstrFilename, __builtin_return_address(0), dwLen, lpData);
}

extern "C" __attribute__((noinline)) BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle,
                                                                    DWORD dwLen, LPVOID lpData)
{
    auto name = wide_name(lptstrFilename);
    if (!name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return version_info_copy(lptstrFilename ? name->c_str() : nullptr, __builtin_return_address(0), dwLen,
                             lpData);
}

// Finds a value of a version block: a pointer to it in the block and its
// length (characters for strings, bytes otherwise).
extern "C" BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto block = caller_block(pBlock);
    auto node = find_version_node(block, std::u16string_view(lpSubBlock, bounded_length(lpSubBlock)));
    // A root without a value counts as not found, whereas a deeper node with an empty value
    // succeeds with length 0.
    if (!node || (node->offset == 0 && node->value_bytes == 0)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *lplpBuffer = const_cast<uint8_t*>(block.data() + node->value_offset);
    if (puLen)
        *puLen = node->text ? static_cast<UINT>(node->value_bytes / 2) : static_cast<UINT>(node->value_bytes);
    return TRUE;
}

// VerQueryValueW with an ANSI path; string values come back in the ANSI
// code page, written into the block's spare room.
extern "C" BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool ok = false;
    std::u16string path = widen_ascii_or_ansi(lpSubBlock, &ok);
    if (!ok)
        return FALSE;
    auto block = caller_block(pBlock);
    auto node = find_version_node(block, path);
    if (!node || (node->offset == 0 && node->value_bytes == 0)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // Binary values need no conversion, so the result points straight into the tree and works
    // without spare room.
    if (!node->text) {
        *lplpBuffer = const_cast<uint8_t*>(block.data() + node->value_offset);
        if (puLen)
            *puLen = static_cast<UINT>(node->value_bytes);
        return TRUE;
    }
    auto room = ansi_room(block, *node);
    if (!room) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copying into a string avoids reading char16_t through a pointer that may be unaligned in the
    // caller's buffer.
    std::u16string value(node->value_bytes / 2, u'\0');
    std::memcpy(value.data(), block.data() + node->value_offset, value.size() * 2);
    // Stored terminators are dropped here because exactly one is added after the conversion.
    while (!value.empty() && value.back() == 0)
        value.pop_back();
    auto ansi = to_ansi(value);
    if (!ansi)
        return FALSE;
    // Without this test, capacity - 1 below would wrap to a huge number.
    if (room->capacity == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // One byte is kept for the terminator. The text 1.0 stored with its null has capacity 8, so
    // count is 3, four bytes are written and *puLen becomes 4.
    size_t count = std::min(ansi->size(), room->capacity - 1);
    // Writes through the caller's const pointer, so the block has to be in writable memory. Asking
    // for the same value again reuses the same place.
    auto* out = const_cast<uint8_t*>(static_cast<const uint8_t*>(pBlock)) + room->offset;
    std::memcpy(out, ansi->data(), count);
    out[count] = 0;
    *lplpBuffer = out;
    if (puLen)
        *puLen = static_cast<UINT>(count + 1);
    return TRUE;
}
