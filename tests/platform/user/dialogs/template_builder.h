// In-memory classic dialog templates for the tests, item by item.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vnx2::test {

// Words are appended in template order, so the alignment of an item follows from the word count
// alone. Items can be chained, and get hands out the buffer itself.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, const std::u16string& title, short cx = 200, short cy = 100)
    {
        // DS_SETFONT is forced because a point size and a face are written below; without the bit
        // they would be read as the first item.
        dword(style | DS_SETFONT);
        dword(0);
        // The item count, at word index 4 behind two dwords; item() patches it.
        word(0);
        word(0);
        word(0);
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(0);
        word(0);
        text(title);
        word(8);
        text(u"MS Shell Dlg");
    }

    // A control of a system class (0x80 Button ... 0x85 ComboBox) or a named one.
    TemplateBuilder& item(WORD class_ordinal, DWORD style, WORD id, const std::u16string& title = u"",
                          const std::u16string& class_name = u"")
    {
        // Items need four-byte alignment, which is an even number of words.
        if (words_.size() % 2)
            word(0);
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        word(static_cast<WORD>(5));
        // Items are stacked 12 units apart: y is 5, 17, 29 and so on.
        word(static_cast<WORD>(5 + 12 * count_));
        word(60);
        word(10);
        word(id);
        if (class_name.empty()) {
            word(0xFFFF);
            word(class_ordinal);
        } else {
            text(class_name);
        }
        text(title);
        word(0);
        // Keeps the count in the head equal to the items written so far.
        words_[4] = ++count_;
        return *this;
    }

    // Points into the vector, so another item() call or the end of the builder can invalidate it.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void word(WORD w) { words_.push_back(w); }
    void dword(DWORD d)
    {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const std::u16string& s)
    {
        for (char16_t c : s)
            word(c);
        word(0);
    }

    std::vector<WORD> words_;
    WORD count_ = 0;
};

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83, kComboBox = 0x85;

}  // namespace vnx2::test
