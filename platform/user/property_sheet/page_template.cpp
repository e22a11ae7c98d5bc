// Page templates: where they are, how long they are, and the child copy the
// sheet creates a page from.
#include "page_template.h"

#include "../dialogs/dialog_template.h"

#include <cstring>

namespace vnx2::user {
namespace {

// Finds a page's dialog template in memory or in its module, and derives from it the bytes, the
// caption and size, and a restyled copy. page_template_bytes yields a pointer to the original
// template, and the other two steps work from that. The original is left untouched, since
// ChildTemplate patches its own copy.
constexpr WORD kExtendedSignature = 0xFFFF;
// What a page template may ask for that a page inside a sheet cannot be.
constexpr DWORD kTopLevelStyles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX | WS_VISIBLE | WS_DISABLED | DS_MODALFRAME | DS_CENTER |
                                  DS_CENTERMOUSE | DS_SYSMODAL | DS_ABSALIGN | DS_SETFOREGROUND;
// PSP_DLGINDIRECT templates carry no length; none is larger than this.
constexpr size_t kIndirectLimit = 1u << 20;

// An extended template starts with version 1 and then the signature, where a classic one has its
// style DWORD. memcpy avoids any demand on the alignment of the data.
bool is_extended(const BYTE* data, size_t size)
{
    if (size < 4)
        return false;
    WORD version, signature;
    std::memcpy(&version, data, 2);
    std::memcpy(&signature, data + 2, 2);
    return version == 1 && signature == kExtendedSignature;
}

}  // namespace

std::optional<TemplateBytes> page_template_bytes(const PROPSHEETPAGEW& record)
{
    if (record.dwFlags & PSP_DLGINDIRECT) {
        auto* data = reinterpret_cast<const BYTE*>(record.pResource);
        // The limit only bounds the parse; the size handed on is what the parser measured.
        auto parsed = parse_dialog_template(data, kIndirectLimit);
        if (!parsed)
            return std::nullopt;
        return TemplateBytes{data, parsed->size};
    }
    if (!record.pszTemplate) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    HRSRC found = FindResourceW(record.hInstance, record.pszTemplate, RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(record.hInstance, found) : nullptr;
    auto* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!data)
        return std::nullopt;
    return TemplateBytes{data, SizeofResource(record.hInstance, found)};
}

// Rounds up to whole DWORDs: 50 bytes take (50 + 3) / 4 = 13 words, and the two spare bytes stay
// zero.
ChildTemplate::ChildTemplate(const TemplateBytes& bytes) : words_((bytes.size + 3) / 4, 0)
{
    std::memcpy(words_.data(), bytes.data, bytes.size);
    auto* base = reinterpret_cast<BYTE*>(words_.data());
    // The two layouts keep the styles in opposite order: classic has style at 0 and extended style
    // at 4, extended has the extended style at 8 and the style at 12.
    size_t style_at = 0, ex_style_at = 4;
    if (is_extended(bytes.data, bytes.size)) {
        style_at = 12;
        ex_style_at = 8;
    }
    if (bytes.size < style_at + 4)
        return;
    DWORD style, ex_style;
    std::memcpy(&style, base + style_at, 4);
    std::memcpy(&ex_style, base + ex_style_at, 4);
    // The top-level bits are cleared first, then the child bits added, so the page can live inside
    // the sheet and stays hidden until show_page shows it.
    style = (style & ~kTopLevelStyles) | WS_CHILD | DS_CONTROL | DS_3DLOOK;
    ex_style = (ex_style & ~static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE)) | WS_EX_CONTROLPARENT;
    std::memcpy(base + style_at, &style, 4);
    std::memcpy(base + ex_style_at, &ex_style, 4);
}

std::optional<TemplateFacts> read_template_facts(const TemplateBytes& bytes)
{
    auto parsed = parse_dialog_template(bytes.data, bytes.size);
    if (!parsed)
        return std::nullopt;
    return TemplateFacts{parsed->title, SIZE{parsed->cx, parsed->cy}};
}

}  // namespace vnx2::user
