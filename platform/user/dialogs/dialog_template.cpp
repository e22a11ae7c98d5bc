// The two binary dialog template forms. Offsets are aligned relative to the
// template's start, which Windows requires to be DWORD aligned.
#include "user/dialogs/dialog_template.h"

#include <cstring>

namespace vnx2::user {
namespace {

// Turns a dialog template in memory into a DialogTemplate, accepting both the classic and the
// extended layout. parse_dialog_template drives one TemplateReader through the bytes: read_header
// detects the form and yields the item count, then read_item runs once per item. The reader's
// offset is the only shared position, so fields must be read in stored order. One failed read
// rejects the whole template. Names are copied out, but creation data stays a pointer into the
// caller's buffer.
constexpr WORD kExtendedSignature = 0xFFFF;
constexpr WORD kOrdinalMark = 0xFFFF;

// Reads little-endian fields of a bounded byte range; every read fails
// instead of passing the end.
class TemplateReader {
public:
    TemplateReader(const BYTE* base, size_t size) : base_(base), size_(size) {}

    size_t offset() const { return offset_; }
    const BYTE* here() const { return base_ + offset_; }

    bool word(WORD& out)
    {
        // Subtracting is sound because offset_ never exceeds size_, so the difference cannot wrap.
        if (size_ - offset_ < 2)
            return false;
        // Built byte by byte, so the address need not be aligned: bytes 34 12 give 0x1234.
        out = static_cast<WORD>(base_[offset_] | (base_[offset_ + 1] << 8));
        offset_ += 2;
        return true;
    }
    bool dword(DWORD& out)
    {
        WORD low = 0, high = 0;
        // Checking all four bytes first means the two word reads below cannot fail, and a short
        // buffer leaves the offset unmoved.
        if (size_ - offset_ < 4)
            return false;
        word(low);
        word(high);
        out = low | (static_cast<DWORD>(high) << 16);
        return true;
    }
    bool signed_word(short& out)
    {
        WORD value = 0;
        if (!word(value))
            return false;
        // Coordinates may be negative: 0xFFFF becomes -1.
        out = static_cast<short>(value);
        return true;
    }
    bool byte(BYTE& out)
    {
        if (size_ - offset_ < 1)
            return false;
        out = base_[offset_++];
        return true;
    }
    bool align(size_t unit)
    {
        // Rounds up to a multiple of unit: with unit 4, offset 5 gives 8, and 8 stays 8.
        size_t aligned = (offset_ + unit - 1) / unit * unit;
        if (aligned > size_)
            return false;
        offset_ = aligned;
        return true;
    }
    bool skip(size_t count)
    {
        // Compares with what remains rather than adding count to the offset, which could overflow.
        if (size_ - offset_ < count)
            return false;
        offset_ += count;
        return true;
    }
    // A zero-terminated UTF-16 string.
    bool string(std::u16string& out)
    {
        out.clear();
        for (;;) {
            WORD unit = 0;
            // Running out of bytes before the terminator is a failure, though out then holds the
            // units read so far.
            if (!word(unit))
                return false;
            if (unit == 0)
                return true;
            out.push_back(static_cast<char16_t>(unit));
        }
    }
    // 0x0000: nothing; 0xFFFF: an ordinal follows; otherwise a string.
    bool name_or_ordinal(NameOrOrdinal& out)
    {
        out = {};
        if (!align(2))
            return false;
        if (size_ - offset_ < 2)
            return false;
        // Peeks without advancing, since a word other than the mark is already the string's first
        // character. A zero word is left for string(), which consumes it and yields an empty name.
        WORD first = static_cast<WORD>(base_[offset_] | (base_[offset_ + 1] << 8));
        if (first == kOrdinalMark) {
            offset_ += 2;
            out.is_ordinal = true;
            return word(out.ordinal);
        }
        return string(out.name);
    }

private:
    const BYTE* base_;
    size_t size_;
    // Stays at or below size_: every method checks before it advances.
    size_t offset_ = 0;
};

bool read_header(TemplateReader& in, DialogTemplate& dialog, WORD& count)
{
    WORD version = 0, signature = 0;
    if (!in.word(version) || !in.word(signature))
        return false;
    if (signature == kExtendedSignature) {
        // A high style word of 0xFFFF always selects the extended form, so any version but 1 fails
        // instead of being retried as classic.
        if (version != 1)
            return false;
        dialog.extended = true;
        if (!in.dword(dialog.help_id) || !in.dword(dialog.ex_style) || !in.dword(dialog.style))
            return false;
    } else {
        // The classic form starts with the style, read above as two words.
        dialog.style = version | (static_cast<DWORD>(signature) << 16);
        if (!in.dword(dialog.ex_style))
            return false;
    }
    if (!in.word(count) || !in.signed_word(dialog.x) || !in.signed_word(dialog.y) ||
        !in.signed_word(dialog.cx) || !in.signed_word(dialog.cy))
        return false;
    NameOrOrdinal title;
    if (!in.name_or_ordinal(dialog.menu) || !in.name_or_ordinal(dialog.window_class) ||
        !in.name_or_ordinal(title))
        return false;
    // A dialog title is always a string; an ordinal there is malformed.
    if (title.is_ordinal)
        return false;
    dialog.title = std::move(title.name);
    // The font fields are present only with this style bit; reading them without it would consume
    // bytes of the first item.
    if (dialog.style & DS_SETFONT) {
        DialogFont font;
        if (!in.word(font.point_size))
            return false;
        // Weight, italic and charset exist only in the extended form; the classic one goes from
        // point size straight to the face name.
        if (dialog.extended) {
            BYTE italic = 0;
            if (!in.word(font.weight) || !in.byte(italic) || !in.byte(font.charset))
                return false;
            font.italic = italic != 0;
        }
        if (!in.align(2) || !in.string(font.face))
            return false;
        dialog.font = std::move(font);
    }
    return true;
}

bool read_item(TemplateReader& in, bool extended, DialogItem& item)
{
    // Each item starts on a 4-byte boundary from the template's start, so an item ending at offset
    // 42 is followed by one at 44.
    if (!in.align(4))
        return false;
    // The two forms store the styles in opposite order: extended style first here, plain style
    // first in the classic form.
    if (extended) {
        if (!in.dword(item.help_id) || !in.dword(item.ex_style) || !in.dword(item.style))
            return false;
    } else if (!in.dword(item.style) || !in.dword(item.ex_style)) {
        return false;
    }
    if (!in.signed_word(item.x) || !in.signed_word(item.y) || !in.signed_word(item.cx) ||
        !in.signed_word(item.cy))
        return false;
    if (extended) {
        if (!in.dword(item.id))
            return false;
    } else {
        WORD id = 0;
        if (!in.word(id))
            return false;
        item.id = id;
    }
    if (!in.name_or_ordinal(item.window_class) || !in.name_or_ordinal(item.title))
        return false;
    if (!in.align(2))
        return false;
    WORD extra = 0;
    // Taken before the read advances, because classic creation data begins at the size word
    // itself.
    const BYTE* size_word = in.here();
    if (!in.word(extra))
        return false;
    if (extended) {
        // extraCount counts the bytes after it.
        if (extra == 0)
            return true;
        // Borrowed from the template's memory, so it is valid only while that buffer lives.
        item.creation_data = in.here();
        item.creation_size = extra;
        return in.skip(extra);
    }
    // The classic size word counts itself; the data handed to the control
    // starts with it.
    if (extra == 0)
        return true;
    // A size of 1 could not cover its own word, and the subtraction below would wrap. A size of 6
    // hands over 6 bytes and skips the 4 still unread.
    if (extra < 2)
        return false;
    item.creation_data = size_word;
    item.creation_size = extra;
    return in.skip(extra - 2u);
}

}  // namespace

LPCWSTR system_class_name(WORD ordinal)
{
    switch (ordinal) {
    case 0x0080: return u"Button";
    case 0x0081: return u"Edit";
    case 0x0082: return u"Static";
    case 0x0083: return u"ListBox";
    case 0x0084: return u"ScrollBar";
    case 0x0085: return u"ComboBox";
    default: return nullptr;
    }
}

LPCWSTR DialogItem::class_param() const
{
    if (!window_class.is_ordinal)
        return window_class.name.c_str();
    // An ordinal outside the predefined classes is passed on as an integer atom. For a named class
    // the returned pointer belongs to this item and lasts only as long as its name is unchanged.
    LPCWSTR name = system_class_name(window_class.ordinal);
    return name ? name : MAKEINTRESOURCEW(window_class.ordinal);
}

std::optional<DialogTemplate> parse_dialog_template(const void* data, size_t size)
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    TemplateReader in(static_cast<const BYTE*>(data), size);
    DialogTemplate dialog;
    WORD count = 0;
    bool ok = read_header(in, dialog, count);
    // A count of zero is valid and gives a dialog without items.
    for (WORD index = 0; ok && index < count; ++index) {
        DialogItem item;
        ok = read_item(in, dialog.extended, item);
        if (ok)
            dialog.items.push_back(std::move(item));
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // The bytes consumed, which may be fewer than size: trailing data is ignored.
    dialog.size = in.offset();
    return dialog;
}

}  // namespace vnx2::user
