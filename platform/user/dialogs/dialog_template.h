// Dialog templates in their two binary forms, DLGTEMPLATE and DLGTEMPLATEEX,
// read into one description. Templates come from resources of other modules
// or from callers' memory, so every length is checked against the size.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::user {

// A field that is either a string or a 16-bit ordinal (0xFFFF, id).
struct NameOrOrdinal {
    bool is_ordinal = false;
    WORD ordinal = 0;
    std::u16string name;

    bool empty() const { return !is_ordinal && name.empty(); }
    // MAKEINTRESOURCE(ordinal) or the name; valid while this object lives.
    LPCWSTR as_param() const { return is_ordinal ? MAKEINTRESOURCEW(ordinal) : name.c_str(); }
};

struct DialogFont {
    WORD point_size = 0;
    WORD weight = FW_NORMAL;
    bool italic = false;
    BYTE charset = DEFAULT_CHARSET;
    std::u16string face;
};

struct DialogItem {
    DWORD help_id = 0;
    DWORD ex_style = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal window_class;  // ordinals 0x80-0x85 are the system classes
    NameOrOrdinal title;         // an ordinal is a resource id (icons of statics)
    // The creation data inside the template (WM_CREATE's lpCreateParams), or null.
    const BYTE* creation_data = nullptr;
    size_t creation_size = 0;

    // The class as CreateWindowExW takes it: system ordinals become names.
    LPCWSTR class_param() const;
};

struct DialogTemplate {
    bool extended = false;
    DWORD help_id = 0;
    DWORD ex_style = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal window_class;  // empty: the dialog class
    std::u16string title;
    std::optional<DialogFont> font;  // present with DS_SETFONT
    std::vector<DialogItem> items;
    size_t size = 0;  // bytes from the start to the end of the last item
};

// Reads a template of at most `size` bytes. nullopt with the last error
// ERROR_INVALID_PARAMETER when it is truncated or malformed.
std::optional<DialogTemplate> parse_dialog_template(const void* data, size_t size);

// The name of system class ordinal 0x80-0x85 ("Button" ... "ComboBox"), or null.
LPCWSTR system_class_name(WORD ordinal);

}  // namespace vnx2::user
