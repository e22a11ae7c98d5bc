// The VERSIONINFO resource as GetFileVersionInfoW hands it out: the
// VS_VERSIONINFO tree (nodes of wLength, wValueLength, wType, szKey, a
// value and children, each on a 32-bit boundary), followed by room where
// VerQueryValueA puts the ANSI forms of string values.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::loader {

struct VersionNode {
    size_t offset = 0;        // of the node within the block
    size_t end = 0;           // offset + wLength
    bool text = false;        // wType 1: the value is UTF-16 text
    WORD value_length = 0;    // wValueLength: characters for text, else bytes
    size_t value_offset = 0;  // 32-bit aligned after the key
    size_t value_bytes = 0;   // bytes of the value present in the node
    size_t children = 0;      // offset of the first child
    std::u16string key;
};

// The node at offset; nullopt when it does not fit in the block.
std::optional<VersionNode> read_version_node(std::span<const uint8_t> block, size_t offset);

// The node a VerQueryValue path names: "\" is the root, then keys
// separated by "\" and compared ignoring case.
std::optional<VersionNode> find_version_node(std::span<const uint8_t> block, std::u16string_view path);

// GetFileVersionInfoW's block for a VERSIONINFO resource; empty when the
// resource is not a version tree.
std::vector<uint8_t> make_version_block(std::span<const uint8_t> resource);

// Where the ANSI copy of a value may go in a block made by
// make_version_block and copied whole: [offset, offset + capacity).
// nullopt when the block has no such room (a truncated copy).
struct AnsiRoom {
    size_t offset;
    size_t capacity;
};
std::optional<AnsiRoom> ansi_room(std::span<const uint8_t> block, const VersionNode& node);

}  // namespace vnx2::loader
