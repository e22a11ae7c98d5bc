// Dialog templates: both binary forms as windres writes them, hand-made
// classic ones, and damaged ones that must fail without reading past the end.
#include "loader/resources.h"
#include "user/dialogs/dialog_template.h"

#include "dlgtest_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

using vnx2::user::DialogTemplate;
using vnx2::user::parse_dialog_template;

// A file that cannot be opened gives an empty vector instead of an error: the iterator of a failed
// stream equals the end iterator at once.
std::vector<BYTE> read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of one dialog of the test DLL's compiled resources.
std::vector<BYTE> dialog_bytes(const vnx2::loader::ResourceId& name)
{
    // Failures in here end as an empty vector, which parse rejects like the "empty" row further
    // down, so the calling test stops at its own ASSERT_TRUE.
    auto directory = vnx2::loader::parse_res(read_file(DLGTEST_RES));
    if (!directory)
        return {};
    DWORD error = 0;
    auto* entry = directory->find(vnx2::loader::ResourceId::number(5), name, 0x419, &error);
    if (!entry)
        return {};
    // Copied out, because the directory is a local and is gone on return.
    auto data = directory->data(*entry);
    return {data.begin(), data.end()};
}
std::vector<BYTE> dialog_bytes(WORD id) { return dialog_bytes(vnx2::loader::ResourceId::number(id)); }

// The result can point into bytes. A test that passes a temporary vector must leave creation_data
// alone, since the vector dies at the end of that expression.
std::optional<DialogTemplate> parse(const std::vector<BYTE>& bytes)
{
    return parse_dialog_template(bytes.data(), bytes.size());
}

struct ItemRow {
    const char* behaviour;
    // Position in template order. Rows may skip items: 7 and 9 have none, and 11 is checked by
    // itself after the loop.
    size_t index;
    DWORD id;
    const char16_t* class_name;  // as CreateWindowExW gets it
    const char16_t* title;       // nullptr: an ordinal title
    WORD title_ordinal;
    DWORD style_bits;            // bits that must be set
};

TEST(DialogTemplate, ExtendedHeaderFromWindres)
{
    auto dialog = parse(dialog_bytes(IDD_EXTENDED));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->extended);
    // DS_SHELLFONT is DS_SETFONT and DS_FIXEDSYS together, so the masked value is compared whole;
    // a nonzero check would pass with one of the two.
    EXPECT_EQ(dialog->style & DS_SHELLFONT, DWORD(DS_SHELLFONT));
    EXPECT_TRUE(dialog->style & WS_CAPTION);
    EXPECT_EQ(dialog->x, 10);
    EXPECT_EQ(dialog->y, 20);
    EXPECT_EQ(dialog->cx, 200);
    EXPECT_EQ(dialog->cy, 120);
    EXPECT_TRUE(dialog->menu.empty());
    EXPECT_TRUE(dialog->window_class.empty());
    EXPECT_EQ(dialog->title, u"Настройки печати");
    ASSERT_TRUE(dialog->font);
    EXPECT_EQ(dialog->font->point_size, 8);
    EXPECT_EQ(dialog->font->weight, 700);
    EXPECT_TRUE(dialog->font->italic);
    EXPECT_EQ(dialog->font->charset, 0xCC);
    EXPECT_EQ(dialog->font->face, u"MS Shell Dlg");
    EXPECT_EQ(dialog->items.size(), 14u);
}

TEST(DialogTemplate, ExtendedItemsFromWindres)
{
    // Creation data points into the template: its bytes must outlive the result.
    const auto bytes = dialog_bytes(IDD_EXTENDED);
    auto dialog = parse(bytes);
    ASSERT_TRUE(dialog);
    const ItemRow rows[] = {
        {"static text keeps its Cyrillic title", 0, IDC_LABEL, u"Static", u"&Имя:", 0, WS_CHILD},
        {"edit ordinal becomes the Edit class", 1, IDC_NAME, u"Edit", u"", 0, WS_TABSTOP | ES_AUTOHSCROLL},
        {"icon static has an ordinal title", 2, IDC_PICTURE, u"Static", nullptr, IDI_TEST, SS_ICON},
        {"custom class name is kept", 3, IDC_SLIDER, u"msctls_trackbar32", u"", 0, WS_TABSTOP},
        {"combo box ordinal", 4, IDC_COPIES, u"ComboBox", u"", 0, CBS_DROPDOWNLIST},
        {"list box ordinal", 5, IDC_LIST, u"ListBox", u"", 0, LBS_NOTIFY},
        {"check box is a button", 6, IDC_DUPLEX, u"Button", u"Двусторонняя", 0, BS_AUTOCHECKBOX},
        {"radio button starts a group", 8, IDC_PORTRAIT, u"Button", u"Книжная", 0, WS_GROUP | BS_AUTORADIOBUTTON},
        {"scroll bar ordinal", 10, IDC_SCROLL, u"ScrollBar", u"", 0, WS_CHILD},
        {"default push button", 12, IDOK, u"Button", u"OK", 0, BS_DEFPUSHBUTTON},
        {"last item", 13, IDCANCEL, u"Button", u"Отмена", 0, WS_CHILD},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Ends the whole test before an index past the end, as a parser that dropped items would
        // cause.
        ASSERT_LT(row.index, dialog->items.size());
        const auto& item = dialog->items[row.index];
        EXPECT_EQ(item.id, row.id);
        // Class names ignore case (windres writes custom ones in upper case).
        EXPECT_EQ(lstrcmpiW(item.class_param(), row.class_name), 0) << row.behaviour;
        // A null title in the row selects the ordinal check: the icon's title must be the number
        // IDI_TEST, not a string.
        if (row.title) {
            EXPECT_FALSE(item.title.is_ordinal);
            EXPECT_EQ(item.title.name, row.title);
        } else {
            EXPECT_TRUE(item.title.is_ordinal);
            EXPECT_EQ(item.title.ordinal, row.title_ordinal);
        }
        // Further style bits may be set. BS_AUTORADIOBUTTON is 9, so that row needs bits 0 and 3
        // both, plus WS_GROUP.
        EXPECT_EQ(item.style & row.style_bits, row.style_bits);
    }
    // The trackbar carries its help id; the data block is creation data.
    EXPECT_EQ(dialog->items[3].help_id, 77u);
    const auto& custom = dialog->items[11];
    // Checked first because index 3 is read below. In the extended form the data starts after the
    // size word, so byte 0 is already content.
    ASSERT_EQ(custom.creation_size, 4u);
    EXPECT_EQ(custom.creation_data[0], 0x34);
    EXPECT_EQ(custom.creation_data[3], 0x56);
    EXPECT_EQ(dialog->items[0].creation_data, nullptr);
}

TEST(DialogTemplate, ClassicAndNamedFromWindres)
{
    auto classic = parse(dialog_bytes(IDD_CLASSIC));
    ASSERT_TRUE(classic);
    EXPECT_FALSE(classic->extended);
    EXPECT_TRUE(classic->style & DS_CENTER);
    EXPECT_EQ(classic->title, u"Classic");
    ASSERT_TRUE(classic->font);
    EXPECT_EQ(classic->font->point_size, 8);
    EXPECT_EQ(classic->font->face, u"MS Sans Serif");
    // The classic form stores just a point size and a face, so the parser has to supply the
    // weight.
    EXPECT_EQ(classic->font->weight, FW_NORMAL);
    ASSERT_EQ(classic->items.size(), 3u);
    EXPECT_EQ(classic->items[1].id, DWORD(IDC_NAME));
    // Wrapped in a string to compare the text; == on the plain pointers would compare addresses.
    EXPECT_EQ(std::u16string(classic->items[1].class_param()), u"Edit");
    EXPECT_EQ(classic->items[2].title.name, u"OK");

    auto nofont = parse(dialog_bytes(IDD_NOFOCUS));
    ASSERT_TRUE(nofont);
    EXPECT_FALSE(nofont->font);

    auto named = parse(dialog_bytes(vnx2::loader::ResourceId::text(u"NAMEDDIALOG")));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->title, u"Именованный");
}

// Little-endian builder of hand-made templates.
struct Bytes {
    std::vector<BYTE> data;
    // Appends the low 16 bits, low byte first: 0xABCD becomes CD AB. Returning the object lets a
    // template be written as one chain.
    Bytes& w(unsigned v)
    {
        data.push_back(BYTE(v));
        data.push_back(BYTE(v >> 8));
        return *this;
    }
    // The low word goes first, so 0x12345678 becomes 78 56 34 12.
    Bytes& d(unsigned v) { return w(v & 0xFFFF).w(v >> 16); }
    // The terminator is written too, so an empty string is one zero word.
    Bytes& s(const char16_t* text)
    {
        for (; *text; ++text)
            w(*text);
        return w(0);
    }
    // Alignment is counted from the start of data, so the template must begin at byte 0 of the
    // buffer.
    Bytes& align4()
    {
        while (data.size() % 4)
            data.push_back(0);
        return *this;
    }
};

// A classic template with one item whose creation data size counts itself.
Bytes classic_with_data(unsigned item_count, unsigned data_size)
{
    Bytes b;
    // Fixed head of 18 bytes: style, extended style, item count, then x, y, cx and cy. item_count
    // is written as given, though one item follows whatever it says.
    b.d(WS_POPUP | DS_SETFONT).d(0).w(item_count).w(1).w(2).w(30).w(40);
    // No menu, a class ordinal, the title, then point size and face, which must follow because
    // DS_SETFONT is set. This brings the total to 40 bytes.
    b.w(0).w(0xFFFF).w(0x20).s(u"T").w(9).s(u"Face");
    // Items start on a four-byte boundary. 40 bytes need no padding, but a face name one letter
    // longer would.
    b.align4().d(WS_CHILD).d(0).w(1).w(2).w(3).w(4).w(55);
    b.w(0xFFFF).w(0x0082).w(0xFFFF).w(7);
    // The size includes its own two bytes, so the loop starts at 2: a data_size of 6 adds two
    // words and makes 72 bytes in all, while 1 adds none.
    b.w(data_size);
    for (unsigned i = 2; i < data_size; i += 2)
        b.w(0xABCD);
    return b;
}

TEST(DialogTemplate, HandMadeClassic)
{
    // Kept in a local because creation_data is read below.
    Bytes b = classic_with_data(1, 6);
    auto dialog = parse(b.data);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->window_class.ordinal, 0x20);
    EXPECT_TRUE(dialog->window_class.is_ordinal);
    EXPECT_EQ(dialog->font->face, u"Face");
    ASSERT_EQ(dialog->items.size(), 1u);
    const auto& item = dialog->items[0];
    EXPECT_EQ(item.id, 55u);
    EXPECT_EQ(std::u16string(item.class_param()), u"Static");
    EXPECT_EQ(item.title.ordinal, 7);
    // The classic data handed to the control starts at its size word.
    ASSERT_EQ(item.creation_size, 6u);
    EXPECT_EQ(item.creation_data[0], 6);
    EXPECT_EQ(item.creation_data[2], 0xCD);
}

struct BrokenRow {
    const char* behaviour;
    std::vector<BYTE> bytes;
};

TEST(DialogTemplate, MalformedTemplatesFail)
{
    Bytes bad_version;
    // The 0xFFFF in the second word selects the extended form. The rest is a complete head with no
    // items, so the version is the one thing to reject.
    bad_version.w(2).w(0xFFFF).d(0).d(0).d(WS_POPUP).w(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0);
    Bytes ordinal_title;
    // Seven zero words cover count, position, size, menu and class, which puts 0xFFFF where the
    // title begins.
    ordinal_title.d(WS_POPUP).d(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0xFFFF).w(3);
    Bytes unterminated;
    unterminated.d(WS_POPUP).d(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0).w('A').w('B');
    const BrokenRow rows[] = {
        {"empty", {}},
        {"shorter than the fixed head", {1, 2, 3}},
        {"extended form with version 2", bad_version.data},
        {"a dialog title cannot be an ordinal", ordinal_title.data},
        {"unterminated title", unterminated.data},
        {"more items counted than present", classic_with_data(2, 6).data},
        {"classic creation size 1 cannot hold its own word", classic_with_data(1, 1).data},
        {"creation data past the end", [] {
             // One byte short: the size word still says 6, but only 5 of the 72-byte template's
             // last bytes are left for it.
             Bytes b = classic_with_data(1, 6);
             b.data.resize(b.data.size() - 1);
             return b.data;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        // Cleared so that the code left by the previous row cannot satisfy the check below.
        SetLastError(0);
        EXPECT_FALSE(parse(row.bytes));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // A null pointer must be refused even when the size claims there are bytes behind it.
    EXPECT_FALSE(parse_dialog_template(nullptr, 10));
}

// Every proper prefix of a real template is truncated: each must fail, and
// reading from a copy of exactly that size lets the sanitizers catch overreads.
TEST(DialogTemplate, EveryTruncationOfWindresTemplatesFails)
{
    for (WORD id : {WORD(IDD_EXTENDED), WORD(IDD_CLASSIC)}) {
        auto bytes = dialog_bytes(id);
        ASSERT_FALSE(bytes.empty());
        // The full parse supplies the size that the search for the shortest valid prefix is
        // compared with.
        auto dialog = parse(bytes);
        ASSERT_TRUE(dialog);
        // windres pads the resource; the template proper ends at the last item.
        size_t end = 0;
        // Sizes grow from 0 and the loop stops at the first success, so all shorter prefixes are
        // known to have failed.
        for (size_t size = 0; size <= bytes.size(); ++size) {
            std::vector<BYTE> prefix(bytes.begin(), bytes.begin() + size);
            if (parse(prefix)) {
                end = size;
                break;
            }
        }
        // A classic head alone takes 18 bytes. This also catches a search that found nothing and
        // left end at 0.
        ASSERT_GT(end, 18u);
        EXPECT_EQ(end, dialog->size) << "size is where the last item ends";
        // At most four bytes of padding may follow the last item.
        EXPECT_GE(end + 4, bytes.size());
    }
}

}  // namespace
