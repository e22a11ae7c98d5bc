// Installed faces found with fontconfig, for the realisation of fonts.
#pragma once
#include <optional>
#include <string>

namespace vnx2::gdi::fonts {

struct FaceFile {
    std::string path;        // empty: nothing installed at all
    int index = 0;           // face within a collection
    std::string family;      // the family fontconfig gave
    // The style as fontconfig reports it, its synthetic styles included;
    // the face's own flags decide what must be simulated.
    bool bold = false;
    bool italic = false;
};

// The installed family of that exact name (any case), spelt as installed.
std::optional<std::string> installed_family(const std::string& family);

// The file for a family at a weight and slant; cached, fontconfig is slow.
FaceFile find_face_file(const std::string& family, bool bold, bool italic);

// Symbol and dingbat faces take character codes of their own: 0x20..0xFF
// (or U+F020..U+F0FF) address the face's built-in symbol encoding.
bool is_symbol_face(const std::u16string& windows_face);

// UTF-16 face names to fontconfig's UTF-8 and back.
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace vnx2::gdi::fonts
