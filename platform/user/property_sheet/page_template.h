// A page's dialog template as the sheet uses it: found in the page's
// module or given in memory, read for its caption and size, and copied with
// the style of a child page.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::user {

// The template bytes of a page record. For PSP_DLGINDIRECT the length is
// the template's own extent; for a resource, the resource's size.
struct TemplateBytes {
    const BYTE* data = nullptr;
    size_t size = 0;
};
std::optional<TemplateBytes> page_template_bytes(const PROPSHEETPAGEW& record);

// A copy of the template that makes a DS_CONTROL child: no caption, frame,
// popup or visibility bits; WS_EX_CONTROLPARENT so that the dialog keys
// reach into it. DWORD-aligned storage.
class ChildTemplate {
public:
    explicit ChildTemplate(const TemplateBytes& bytes);
    LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words_.data()); }

private:
    std::vector<uint32_t> words_;
};

// The caption and the size in dialog units a template declares.
struct TemplateFacts {
    std::u16string caption;
    SIZE size{};
};
std::optional<TemplateFacts> read_template_facts(const TemplateBytes& bytes);

}  // namespace vnx2::user
