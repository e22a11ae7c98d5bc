// The list view: messages and their results on a report of three items,
// the single-selection and single-focus rules, and the notifications that
// programs' messages and users' clicks and keys cause, with refusals.
#include "behaviour_table.h"
#include "control_fixture.h"

#include <functional>
#include <string>
#include <utility>

namespace vnx2::test {
namespace {

// A sub_item other than 0 is there to provoke a refusal: LVM_INSERTITEMW creates whole items, and
// subitem texts are set afterwards.
LRESULT insert_item(HWND list, int index, const char16_t* text, LPARAM data, int sub_item = 0)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.iSubItem = sub_item;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = data;
    return send(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Only the bits in mask change, and each takes its value from state, so a bit in mask but not in
// state is cleared. An index of -1 addresses every item.
LRESULT set_state(HWND list, int index, UINT state, UINT mask)
{
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    return send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// Asks for these two bits alone, so the check box image, which is kept in the same state word,
// doesn't disturb comparisons with 0.
UINT state_of(HWND list, int index) { return static_cast<UINT>(send(list, LVM_GETITEMSTATE, index, LVIS_SELECTED | LVIS_FOCUSED)); }

// capacity is what the control is told and must not exceed the 64 of the buffer. It includes the
// terminator: 3 leaves room for the two letters "Ал". The buffer starts zeroed, so a request that
// writes nothing gives an empty string.
std::u16string item_text(HWND list, int index, int sub_item = 0, int capacity = 64)
{
    WCHAR buffer[64] = {};
    LVITEMW item{};
    item.iSubItem = sub_item;
    item.pszText = buffer;
    item.cchTextMax = capacity;
    send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// The search begins with the item after start, so -1 includes item 0, while starting at 1 misses
// item 1 unless LVFI_WRAP is set.
LRESULT find(HWND list, int start, UINT flags, const char16_t* text, LPARAM data = 0)
{
    LVFINDINFOW info{};
    info.flags = flags;
    info.psz = text;
    info.lParam = data;
    return send(list, LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(&info));
}

RECT item_rect(HWND list, int index, int part = LVIR_BOUNDS)
{
    RECT rect{};
    // LVM_GETITEMRECT reads the wanted part from rect.left and then overwrites the whole rectangle
    // with its answer.
    rect.left = part;
    send(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

// Gives a column an alignment by LVM_SETCOLUMNW or LVM_INSERTCOLUMNW; the
// alignment LVM_GETCOLUMNW then reports.
LRESULT alignment_after(HWND list, UINT message, int index, int format)
{
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    column.fmt = format;
    send(list, message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    // A second, cleared structure takes the answer, so the format that was sent can't be mistaken
    // for the one the column kept.
    LVCOLUMNW back{};
    back.mask = LVCF_FMT;
    send(list, LVM_GETCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&back));
    // The format word can carry other flags, so only the alignment bits are compared.
    return back.fmt & LVCFMT_JUSTIFYMASK;
}

POINT centre_of(RECT rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// LVM_SORTITEMS passes the lParam of two items, not their indexes. A negative result puts a first,
// so the item with data 30, Гамма, comes to the top.
int CALLBACK by_data_descending(LPARAM a, LPARAM b, LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }

// A report with the columns "Имя" (100) and "Размер" (80) and the items
// Альфа, Бета, Гамма with data 10, 20, 30 and sizes "1", "2", "3".
class ListViewTest : public ControlTest {
protected:
    HWND make(DWORD style)
    {
        // The sizes matter to the tables: with 300 pixels of width and a first column of 100, a
        // last column that fills the view measures 200.
        HWND list = create(WC_LISTVIEWW, style, 300, 200);
        const char16_t* titles[] = {u"Имя", u"Размер"};
        int widths[] = {100, 80};
        for (int n = 0; n < 2; ++n) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            column.pszText = const_cast<LPWSTR>(titles[n]);
            column.cx = widths[n];
            // Ties each column to the subitem whose text it shows; column 0 shows the item's own
            // text.
            column.iSubItem = n;
            send(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&column));
        }
        const char16_t* names[] = {u"Альфа", u"Бета", u"Гамма"};
        const char16_t* sizes[] = {u"1", u"2", u"3"};
        for (int n = 0; n < 3; ++n) {
            insert_item(list, n, names[n], (n + 1) * 10);
            // The size is set in a second step because an insertion refuses subitems, and it needs
            // the item to exist already.
            LVITEMW sub{};
            sub.iSubItem = 1;
            sub.pszText = const_cast<LPWSTR>(sizes[n]);
            send(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&sub));
        }
        // Building the list sends notifications of its own, such as LVN_INSERTITEM. They are
        // dropped, so a test hears only what it causes.
        forget();
        return list;
    }
};

struct MessageCase {
    const char* behaviour;
    DWORD style;
    // Gets a newly built list in each row. Rows that check several things return them as one
    // number, either 1 for all true or digits packed by a factor of 10.
    std::function<LRESULT(HWND)> act;
    LRESULT expected;
};
VNX2_BEHAVIOUR_ROW(MessageCase)

constexpr DWORD kReport = LVS_REPORT | LVS_SHOWSELALWAYS;
// LVS_SINGLESEL is the only difference from kReport, so two rows with the same actions show what
// that style does.
constexpr DWORD kSingle = kReport | LVS_SINGLESEL;

const MessageCase kMessages[] = {
    {"GETITEMCOUNT counts the items", kReport, [](HWND h) { return send(h, LVM_GETITEMCOUNT); }, 3},
    {"INSERTITEM returns the new item's index", kReport, [](HWND h) { return insert_item(h, 1, u"Новый", 0); }, 1},
    {"INSERTITEM past the end appends", kReport, [](HWND h) { return insert_item(h, 100, u"Новый", 0); }, 3},
    {"INSERTITEM refuses a subitem", kReport, [](HWND h) { return insert_item(h, 0, u"Новый", 0, 1); }, -1},
    {"LVS_SORTASCENDING places an item by its text", kReport | LVS_SORTASCENDING,
     [](HWND h) { return insert_item(h, 0, u"Бб", 0); }, 1},
    {"DELETEITEM removes an item", kReport, [](HWND h) { send(h, LVM_DELETEITEM, 1); return send(h, LVM_GETITEMCOUNT); }, 2},
    {"DELETEITEM refuses an index past the end", kReport, [](HWND h) { return send(h, LVM_DELETEITEM, 3); }, FALSE},
    {"DELETEALLITEMS empties the list", kReport, [](HWND h) { send(h, LVM_DELETEALLITEMS); return send(h, LVM_GETITEMCOUNT); }, 0},
    {"GETITEMTEXT returns the length copied", kReport,
     [](HWND h) {
         // Left uninitialised, as only the returned length counts: "Гамма" has 5 letters, and the
         // terminator isn't included.
         WCHAR buffer[16];
         LVITEMW item{};
         item.pszText = buffer;
         item.cchTextMax = 16;
         return send(h, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&item));
     },
     5},
    {"GETITEMTEXT reads a subitem", kReport, [](HWND h) { return static_cast<LRESULT>(item_text(h, 1, 1) == u"2"); }, 1},
    {"GETITEMTEXT truncates to the buffer", kReport, [](HWND h) { return static_cast<LRESULT>(item_text(h, 0, 0, 3) == u"Ал"); }, 1},
    {"SETITEM changes a subitem's text", kReport,
     [](HWND h) {
         LVITEMW item{};
         item.mask = LVIF_TEXT;
         item.iItem = 0;
         item.iSubItem = 1;
         item.pszText = const_cast<LPWSTR>(u"99");
         send(h, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
         // The item's own text is read as well, to show that the change went to the subitem alone.
         return static_cast<LRESULT>(item_text(h, 0, 1) == u"99" && item_text(h, 0) == u"Альфа");
     },
     1},
    {"GETITEM returns the item's data", kReport,
     [](HWND h) {
         LVITEMW item{};
         item.mask = LVIF_PARAM;
         item.iItem = 1;
         send(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
         return item.lParam;
     },
     20},
    {"GETITEM refuses an index past the end", kReport,
     [](HWND h) {
         LVITEMW item{};
         item.mask = LVIF_PARAM;
         // With items 0 to 2, this is the first index past the end.
         item.iItem = 3;
         return send(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
     },
     FALSE},
    {"FINDITEM by data", kReport, [](HWND h) { return find(h, -1, LVFI_PARAM, nullptr, 30); }, 2},
    {"FINDITEM by text ignores case", kReport, [](HWND h) { return find(h, -1, LVFI_STRING, u"гАММА"); }, 2},
    {"FINDITEM by text wants the whole text", kReport, [](HWND h) { return find(h, -1, LVFI_STRING, u"Гам"); }, -1},
    {"FINDITEM with LVFI_PARTIAL matches a prefix", kReport, [](HWND h) { return find(h, -1, LVFI_PARTIAL, u"бе"); }, 1},
    {"FINDITEM starts after the start index", kReport, [](HWND h) { return find(h, 1, LVFI_STRING, u"Бета"); }, -1},
    {"FINDITEM with LVFI_WRAP continues from the top", kReport,
     [](HWND h) { return find(h, 1, LVFI_STRING | LVFI_WRAP, u"Альфа"); }, 0},
    {"GETNEXTITEM from -1 finds the first item", kReport, [](HWND h) { return send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_ALL); }, 0},
    {"GETNEXTITEM finds the item after the start", kReport, [](HWND h) { return send(h, LVM_GETNEXTITEM, 0, LVNI_ALL); }, 1},
    {"GETNEXTITEM finds a selected item", kReport,
     [](HWND h) { set_state(h, 2, LVIS_SELECTED, LVIS_SELECTED); return send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); }, 2},
    {"GETNEXTITEM without a selection answers -1", kReport,
     [](HWND h) { return send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); }, -1},
    {"GETNEXTITEM finds the focused item", kReport,
     [](HWND h) { set_state(h, 1, LVIS_FOCUSED, LVIS_FOCUSED); return send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED); }, 1},
    {"GETNEXTITEM below an item in a report is the next one", kReport,
     [](HWND h) { return send(h, LVM_GETNEXTITEM, 1, LVNI_BELOW); }, 2},
    {"LVS_SINGLESEL keeps one item selected", kSingle,
     [](HWND h) {
         set_state(h, 0, LVIS_SELECTED, LVIS_SELECTED);
         set_state(h, 1, LVIS_SELECTED, LVIS_SELECTED);
         // Count times 10 plus the selected index: one selected item at index 1 gives 11. Had item
         // 0 stayed selected too, the result would be 2 * 10 + 0 = 20.
         return send(h, LVM_GETSELECTEDCOUNT) * 10 + send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
     },
     11},
    {"Without LVS_SINGLESEL items stay selected together", kReport,
     [](HWND h) {
         set_state(h, 0, LVIS_SELECTED, LVIS_SELECTED);
         set_state(h, 1, LVIS_SELECTED, LVIS_SELECTED);
         return send(h, LVM_GETSELECTEDCOUNT);
     },
     2},
    {"One item has the focus", kReport,
     [](HWND h) {
         set_state(h, 0, LVIS_FOCUSED, LVIS_FOCUSED);
         set_state(h, 1, LVIS_FOCUSED, LVIS_FOCUSED);
         // LVIS_FOCUSED is 1, so focus on item 1 alone gives 0 * 10 + 1 = 1; focus on both would
         // give 11.
         return static_cast<LRESULT>(state_of(h, 0) * 10 + state_of(h, 1));
     },
     LVIS_FOCUSED},
    {"SETITEMSTATE of -1 changes every item", kReport,
     [](HWND h) { set_state(h, -1, LVIS_SELECTED, LVIS_SELECTED); return send(h, LVM_GETSELECTEDCOUNT); }, 3},
    {"GETITEMSTATE answers only the states asked", kReport,
     [](HWND h) { set_state(h, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); return send(h, LVM_GETITEMSTATE, 0, LVIS_FOCUSED); },
     LVIS_FOCUSED},
    {"SORTITEMS orders by the compare function", kReport,
     [](HWND h) {
         send(h, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(by_data_descending));
         // Reading the subitem too proves that the sort moves whole rows: Гамма must bring its "3"
         // along.
         return static_cast<LRESULT>(item_text(h, 0) == u"Гамма" && item_text(h, 0, 1) == u"3");
     },
     1},
    {"SETIMAGELIST returns the previous list", kReport,
     [](HWND h) {
         HIMAGELIST first = ImageList_Create(16, 16, ILC_COLOR32, 1, 1), second = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
         send(h, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(first));
         // Setting the second list hands the first one back and leaves the large-icon slot empty.
         bool ok = reinterpret_cast<HIMAGELIST>(send(h, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(second))) == first &&
                   reinterpret_cast<HIMAGELIST>(send(h, LVM_GETIMAGELIST, LVSIL_SMALL)) == second &&
                   send(h, LVM_GETIMAGELIST, LVSIL_NORMAL) == 0;
         // The first list was replaced and belongs to the test again. The second still belongs to
         // the list view, which destroys it together with itself.
         ImageList_Destroy(first);
         return static_cast<LRESULT>(ok);
     },
     1},
    {"SETEXTENDEDLISTVIEWSTYLE returns the previous styles", kReport,
     [](HWND h) {
         // A mask of 0 in wParam means that all styles are replaced, so the second call also
         // clears LVS_EX_FULLROWSELECT while returning it.
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
         return send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES);
     },
     LVS_EX_FULLROWSELECT},
    {"SETEXTENDEDLISTVIEWSTYLE changes only the masked styles", kReport,
     [](HWND h) {
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
         // With a mask, only LVS_EX_GRIDLINES may change, so the style set just before survives
         // and both are reported.
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
         return send(h, LVM_GETEXTENDEDLISTVIEWSTYLE);
     },
     LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES},
    {"INSERTCOLUMN returns the column's index", kReport,
     [](HWND h) {
         LVCOLUMNW column{};
         column.mask = LVCF_WIDTH;
         column.cx = 50;
         // Index 9 is past the end, so the column is appended after columns 0 and 1 and gets index
         // 2.
         return send(h, LVM_INSERTCOLUMNW, 9, reinterpret_cast<LPARAM>(&column));
     },
     2},
    {"GETCOLUMN returns the width and the text", kReport,
     [](HWND h) {
         WCHAR buffer[16] = {};
         LVCOLUMNW column{};
         column.mask = LVCF_WIDTH | LVCF_TEXT;
         column.pszText = buffer;
         column.cchTextMax = 16;
         send(h, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
         return static_cast<LRESULT>(column.cx == 80 && std::u16string(buffer) == u"Размер");
     },
     1},
    {"SETCOLUMN aligns a later column right", kReport,
     [](HWND h) { return alignment_after(h, LVM_SETCOLUMNW, 1, LVCFMT_RIGHT); }, LVCFMT_RIGHT},
    {"SETCOLUMN keeps the first column left-aligned", kReport,
     [](HWND h) { return alignment_after(h, LVM_SETCOLUMNW, 0, LVCFMT_RIGHT); }, LVCFMT_LEFT},
    {"A column inserted first is left-aligned", kReport,
     [](HWND h) { return alignment_after(h, LVM_INSERTCOLUMNW, 0, LVCFMT_CENTER); }, LVCFMT_LEFT},
    {"SETCOLUMNWIDTH sets the width", kReport,
     [](HWND h) { send(h, LVM_SETCOLUMNWIDTH, 1, MAKELONG(120, 0)); return send(h, LVM_GETCOLUMNWIDTH, 1); }, 120},
    {"LVSCW_AUTOSIZE_USEHEADER lets the last column fill the view", kReport,
     [](HWND h) { send(h, LVM_SETCOLUMNWIDTH, 1, MAKELONG(LVSCW_AUTOSIZE_USEHEADER, 0)); return send(h, LVM_GETCOLUMNWIDTH, 1); }, 200},
    {"DELETECOLUMN refuses an index past the end", kReport, [](HWND h) { return send(h, LVM_DELETECOLUMN, 2); }, FALSE},
    {"Column zero can be deleted", kReport,
     [](HWND h) { send(h, LVM_DELETECOLUMN, 0); return send(h, LVM_DELETECOLUMN, 0) * 10 + send(h, LVM_DELETECOLUMN, 0); }, 10},
    {"GETSTRINGWIDTH grows with the text", kReport,
     [](HWND h) {
         LRESULT one = send(h, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"Ш"));
         LRESULT three = send(h, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"ШШШ"));
         // The widths are compared with each other and not with fixed pixels, so the row doesn't
         // depend on the font's size.
         return static_cast<LRESULT>(one > 0 && three > 2 * one);
     },
     1},
    {"The list view speaks Unicode", kReport, [](HWND h) { return send(h, CCM_GETUNICODEFORMAT); }, TRUE},
    {"The header holds one item per column", kReport,
     [](HWND h) {
         // Deleting one of the two columns first shows that the header follows the list's columns
         // and isn't just counted at the start.
         send(h, LVM_DELETECOLUMN, 0);
         return send(reinterpret_cast<HWND>(send(h, LVM_GETHEADER)), HDM_GETITEMCOUNT);
     },
     1},
    {"An item's rectangle lies below the one before", kReport,
     [](HWND h) { return static_cast<LRESULT>(item_rect(h, 1).top == item_rect(h, 0).bottom && item_rect(h, 0).top > 0); }, 1},
    {"A report item spans its columns", kReport, [](HWND h) { return static_cast<LRESULT>(item_rect(h, 2).right); }, 180},
    {"HITTEST finds the item under a point", kReport,
     [](HWND h) {
         LVHITTESTINFO hit{};
         // The label's centre is used because, without LVS_EX_FULLROWSELECT, a point elsewhere in
         // the row need not count as the item.
         hit.pt = centre_of(item_rect(h, 1, LVIR_LABEL));
         LRESULT index = send(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
         // LVHT_ONITEM combines several flags for the parts of an item, so any one of them is
         // enough.
         return static_cast<LRESULT>(index == 1 && hit.iItem == 1 && (hit.flags & LVHT_ONITEM));
     },
     1},
    {"HITTEST below the items finds nothing", kReport,
     [](HWND h) {
         LVHITTESTINFO hit{};
         // Near the bottom of the 200-pixel control, well below its three rows but still inside
         // the client area.
         hit.pt = POINT{20, 190};
         LRESULT index = send(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
         return static_cast<LRESULT>(index == -1 && hit.flags == LVHT_NOWHERE);
     },
     1},
    {"A subitem cell is an item only with LVS_EX_FULLROWSELECT", kReport,
     [](HWND h) {
         LVHITTESTINFO hit{};
         // x = 150 lies in the second column, which runs from 100 to 180; y is taken from the
         // middle of item 1.
         hit.pt = POINT{150, centre_of(item_rect(h, 1)).y};
         LRESULT without = send(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
         LRESULT with = send(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
         // A miss and then a hit on item 1 give -1 * 10 + 1 = -9.
         return without * 10 + with;
     },
     -10 + 1},
    {"ENSUREVISIBLE scrolls a far item into view", kReport,
     [](HWND h) {
         // Index 100 is past the end throughout, so the items are appended. The list then holds
         // 53, more than fit in 200 pixels, and item 40 starts out of view.
         for (int n = 0; n < 50; ++n)
             insert_item(h, 100, u"Ещё", n);
         // FALSE asks for the whole item to be visible and not just a part, which is why both its
         // top and its bottom are checked.
         send(h, LVM_ENSUREVISIBLE, 40, FALSE);
         RECT rect = item_rect(h, 40);
         RECT client{};
         GetClientRect(h, &client);
         return static_cast<LRESULT>(send(h, LVM_GETTOPINDEX) > 0 && rect.bottom <= client.bottom && rect.top >= 0);
     },
     1},
    {"Icon view items are laid out in rows", LVS_ICON,
     [](HWND h) { return static_cast<LRESULT>(item_rect(h, 1).left > item_rect(h, 0).left && item_rect(h, 1).top == item_rect(h, 0).top); }, 1},
};

// ListViewTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ListViewMessages : public ListViewTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ListViewMessages, Result) { EXPECT_EQ(GetParam().act(make(GetParam().style)), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rows, ListViewMessages, ::testing::ValuesIn(kMessages), BehaviourName{});

// Notifications: (code, item) in the order the parent got them.
using Note = std::pair<UINT, int>;

struct NotifyCase {
    const char* behaviour;
    DWORD style;
    // Notification codes and the results that the parent returns for them. An answer holds for the
    // whole action and for each item, since it is looked up by code alone.
    std::vector<std::pair<UINT, LRESULT>> answers;
    std::function<void(HWND)> act;
    // The second number is Heard::value: an item's index for list notifications, the key for
    // LVN_KEYDOWN, and -1 for those that name no item.
    std::vector<Note> notes;
    // Runs once the notes have been collected, so the messages it sends, even those that cause
    // notifications, don't affect the comparison.
    std::function<bool(HWND)> after;
};
VNX2_BEHAVIOUR_ROW(NotifyCase)

void click_item(HWND h, int index, WPARAM keys = 0, UINT message = WM_LBUTTONDOWN)
{
    // Asks the control where the label is, so the rows don't depend on the row height or on the
    // font.
    POINT p = centre_of(item_rect(h, index, LVIR_LABEL));
    SendMessageW(h, message, keys, at(p.x, p.y));
    // Only a left press is followed by its release. The double-click and right-click rows send
    // their single message alone.
    if (message == WM_LBUTTONDOWN)
        SendMessageW(h, WM_LBUTTONUP, 0, at(p.x, p.y));
}

constexpr UINT kChanging = LVN_ITEMCHANGING, kChanged = LVN_ITEMCHANGED;

const NotifyCase kNotes[] = {
    {"SETITEMSTATE asks then tells", kReport, {}, [](HWND h) { set_state(h, 1, LVIS_SELECTED, LVIS_SELECTED); },
     {{kChanging, 1}, {kChanged, 1}}, [](HWND h) { return state_of(h, 1) == LVIS_SELECTED; }},
    {"A refused LVN_ITEMCHANGING keeps the state", kReport, {{LVN_ITEMCHANGING, TRUE}},
     [](HWND h) { set_state(h, 1, LVIS_SELECTED, LVIS_SELECTED); }, {{kChanging, 1}},
     [](HWND h) { return state_of(h, 1) == 0; }},
    {"An unchanged state tells nothing", kReport, {}, [](HWND h) { set_state(h, 1, 0, LVIS_SELECTED); }, {},
     [](HWND) { return true; }},
    {"Under LVS_SINGLESEL the old selection goes first", kSingle, {},
     [](HWND h) {
         // Yields the first pair for item 0. The second call makes the control deselect item 0,
         // with a pair of its own, before the pair that selects item 2.
         set_state(h, 0, LVIS_SELECTED, LVIS_SELECTED);
         set_state(h, 2, LVIS_SELECTED, LVIS_SELECTED);
     },
     {{kChanging, 0}, {kChanged, 0}, {kChanging, 0}, {kChanged, 0}, {kChanging, 2}, {kChanged, 2}},
     [](HWND h) { return state_of(h, 0) == 0 && state_of(h, 2) == LVIS_SELECTED; }},
    {"SETITEM of the text asks and tells", kReport, {},
     [](HWND h) {
         LVITEMW item{};
         item.mask = LVIF_TEXT;
         item.iItem = 2;
         item.pszText = const_cast<LPWSTR>(u"Дельта");
         send(h, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
     },
     {{kChanging, 2}, {kChanged, 2}}, [](HWND h) { return item_text(h, 2) == u"Дельта"; }},
    {"A refused SETITEM keeps the text", kReport, {{LVN_ITEMCHANGING, TRUE}},
     [](HWND h) {
         // The parent answers TRUE to LVN_ITEMCHANGING, so no LVN_ITEMCHANGED follows and the item
         // keeps its old text, "Гамма".
         LVITEMW item{};
         item.mask = LVIF_TEXT;
         item.iItem = 2;
         item.pszText = const_cast<LPWSTR>(u"Дельта");
         send(h, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
     },
     {{kChanging, 2}}, [](HWND h) { return item_text(h, 2) == u"Гамма"; }},
    {"A callback text is asked of the parent", kReport, {},
     [](HWND h) {
         LVITEMW item{};
         item.mask = LVIF_TEXT;
         item.iItem = 3;
         // Stores no text: the control asks the parent with LVN_GETDISPINFOW when the text is
         // needed. Inserting the item doesn't ask yet.
         item.pszText = LPSTR_TEXTCALLBACKW;
         send(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
         // This reading causes the one expected LVN_GETDISPINFOW. The reading in the after check
         // asks again, but by then the notes have been taken.
         item_text(h, 3);
     },
     {{LVN_INSERTITEM, 3}, {LVN_GETDISPINFOW, 3}}, [](HWND h) { return item_text(h, 3) == u"Обратный 3"; }},
    {"INSERTITEM tells LVN_INSERTITEM", kReport, {}, [](HWND h) { insert_item(h, 1, u"Новый", 5); },
     {{LVN_INSERTITEM, 1}}, [](HWND h) { return item_text(h, 1) == u"Новый"; }},
    {"DELETEITEM tells LVN_DELETEITEM first", kReport, {}, [](HWND h) { send(h, LVM_DELETEITEM, 1); },
     {{LVN_DELETEITEM, 1}}, [](HWND h) { return item_text(h, 1) == u"Гамма"; }},
    {"DELETEALLITEMS tells of all, then of each", kReport, {}, [](HWND h) { send(h, LVM_DELETEALLITEMS); },
     {{LVN_DELETEALLITEMS, -1}, {LVN_DELETEITEM, 0}, {LVN_DELETEITEM, 1}, {LVN_DELETEITEM, 2}},
     [](HWND h) { return send(h, LVM_GETITEMCOUNT) == 0; }},
    {"TRUE from LVN_DELETEALLITEMS spares the LVN_DELETEITEMs", kReport, {{LVN_DELETEALLITEMS, TRUE}},
     [](HWND h) { send(h, LVM_DELETEALLITEMS); }, {{LVN_DELETEALLITEMS, -1}},
     [](HWND h) { return send(h, LVM_GETITEMCOUNT) == 0; }},
    {"A click selects and focuses an item, then NM_CLICK", kReport, {}, [](HWND h) { click_item(h, 1); },
     {{NM_SETFOCUS, -1}, {kChanging, 1}, {kChanged, 1}, {NM_CLICK, 1}},
     [](HWND h) { return state_of(h, 1) == (LVIS_SELECTED | LVIS_FOCUSED); }},
    {"A click on another item moves the selection", kReport, {},
     [](HWND h) { click_item(h, 0); click_item(h, 2); },
     {{NM_SETFOCUS, -1}, {kChanging, 0}, {kChanged, 0}, {NM_CLICK, 0},
      {kChanging, 0}, {kChanged, 0}, {kChanging, 0}, {kChanged, 0}, {kChanging, 2}, {kChanged, 2}, {NM_CLICK, 2}},
     [](HWND h) { return state_of(h, 0) == 0 && state_of(h, 2) == (LVIS_SELECTED | LVIS_FOCUSED); }},
    {"A refused change keeps a click from selecting", kReport, {{LVN_ITEMCHANGING, TRUE}},
     [](HWND h) { click_item(h, 1); }, {{NM_SETFOCUS, -1}, {kChanging, 1}, {NM_CLICK, 1}},
     [](HWND h) { return state_of(h, 1) == 0; }},
    {"A click on empty space clears the selection", kReport, {},
     [](HWND h) {
         // Causes the first pair, before NM_SETFOCUS. The second pair is the click taking the
         // selection away again.
         set_state(h, 1, LVIS_SELECTED, LVIS_SELECTED);
         // NM_CLICK is expected after the press alone, without a release. Its item is -1 because
         // the point lies below the rows.
         SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(20, 190));
     },
     {{kChanging, 1}, {kChanged, 1}, {NM_SETFOCUS, -1}, {kChanging, 1}, {kChanged, 1}, {NM_CLICK, -1}},
     [](HWND h) { return send(h, LVM_GETSELECTEDCOUNT) == 0; }},
    {"Ctrl and a click add to a multiple selection", kReport, {},
     [](HWND h) { click_item(h, 0); click_item(h, 2, MK_CONTROL); },
     {{NM_SETFOCUS, -1}, {kChanging, 0}, {kChanged, 0}, {NM_CLICK, 0},
      {kChanging, 0}, {kChanged, 0}, {kChanging, 2}, {kChanged, 2}, {NM_CLICK, 2}},
     [](HWND h) { return send(h, LVM_GETSELECTEDCOUNT) == 2; }},
    {"A double click tells NM_DBLCLK and LVN_ITEMACTIVATE", kReport, {},
     [](HWND h) { click_item(h, 1, 0, WM_LBUTTONDBLCLK); }, {{NM_DBLCLK, 1}, {LVN_ITEMACTIVATE, 1}},
     [](HWND) { return true; }},
    {"A right click selects and tells NM_RCLICK", kReport, {},
     [](HWND h) { click_item(h, 2, 0, WM_RBUTTONDOWN); },
     {{NM_SETFOCUS, -1}, {kChanging, 2}, {kChanged, 2}, {NM_RCLICK, 2}},
     [](HWND h) { return state_of(h, 2) & LVIS_SELECTED; }},
    {"Down arrow tells LVN_KEYDOWN and selects the next item", kReport, {},
     [](HWND h) {
         // Produces the first pair. After the key, item 0 has two pairs, as it loses selection and
         // focus in separate changes, while item 1 gains both in one.
         set_state(h, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
         SendMessageW(h, WM_KEYDOWN, VK_DOWN, 1);
     },
     {{kChanging, 0}, {kChanged, 0}, {LVN_KEYDOWN, VK_DOWN}, {kChanging, 0}, {kChanged, 0}, {kChanging, 0},
      {kChanged, 0}, {kChanging, 1}, {kChanged, 1}},
     [](HWND h) { return state_of(h, 1) == (LVIS_SELECTED | LVIS_FOCUSED) && state_of(h, 0) == 0; }},
    {"A click on the check box checks the item", kReport, {},
     [](HWND h) {
         // The boxes must be switched on before the item is measured and clicked. With an empty
         // answers list, the parent lets the check change through.
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
         // x = 8 falls on the box at the left edge of the row and not on the label, so the click
         // checks item 1 without selecting it.
         POINT box{8, centre_of(item_rect(h, 1)).y};
         SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(box.x, box.y));
     },
     {{NM_SETFOCUS, -1}, {kChanging, 1}, {kChanged, 1}, {NM_CLICK, 1}},
     [](HWND h) { return ListView_GetCheckState(h, 1) == 1 && ListView_GetCheckState(h, 0) == 0 && state_of(h, 1) == 0; }},
    {"A refused change keeps the box unchecked", kReport, {{LVN_ITEMCHANGING, TRUE}},
     [](HWND h) {
         // Switching the boxes on is not refused by the prepared answer; only the click's change
         // is, so one kChanging appears without a kChanged.
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
         POINT box{8, centre_of(item_rect(h, 1)).y};
         SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at(box.x, box.y));
     },
     {{NM_SETFOCUS, -1}, {kChanging, 1}, {NM_CLICK, 1}}, [](HWND h) { return ListView_GetCheckState(h, 1) == 0; }},
    {"Space toggles the focused item's check box", kReport, {},
     [](HWND h) {
         send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
         // Space acts on the focused item, so the focus is set first; that accounts for the pair
         // before the first LVN_KEYDOWN.
         set_state(h, 2, LVIS_FOCUSED, LVIS_FOCUSED);
         // Three presses go checked, unchecked, checked. An odd number ends on a checked box and
         // also passes through the way back.
         SendMessageW(h, WM_KEYDOWN, VK_SPACE, 1);
         SendMessageW(h, WM_KEYDOWN, VK_SPACE, 1);
         SendMessageW(h, WM_KEYDOWN, VK_SPACE, 1);
     },
     {{kChanging, 2}, {kChanged, 2}, {LVN_KEYDOWN, VK_SPACE}, {kChanging, 2}, {kChanged, 2},
      {LVN_KEYDOWN, VK_SPACE}, {kChanging, 2}, {kChanged, 2}, {LVN_KEYDOWN, VK_SPACE}, {kChanging, 2}, {kChanged, 2}},
     [](HWND h) { return ListView_GetCheckState(h, 2) == 1; }},
    {"Other keys only tell LVN_KEYDOWN", kReport, {}, [](HWND h) { SendMessageW(h, WM_KEYDOWN, 'A', 1); },
     {{LVN_KEYDOWN, 'A'}}, [](HWND h) { return send(h, LVM_GETSELECTEDCOUNT) == 0; }},
    {"End selects the last item", kReport, {}, [](HWND h) { SendMessageW(h, WM_KEYDOWN, VK_END, 1); },
     {{LVN_KEYDOWN, VK_END}, {kChanging, 2}, {kChanged, 2}},
     [](HWND h) { return state_of(h, 2) == (LVIS_SELECTED | LVIS_FOCUSED); }},
};

class ListViewNotifications : public ListViewTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(ListViewNotifications, Sequence)
{
    const NotifyCase& row = GetParam();
    HWND list = make(row.style);
    // Puts the focus on the parent, so that a click in the list really moves it and NM_SETFOCUS is
    // sent. The forget after it drops whatever this focus change caused.
    SetFocus(parent_);
    forget();
    // Answers are installed only after make, so a refusal meant for the action can't interfere
    // with building the list.
    for (const auto& [code, result] : row.answers)
        answer(code, result);
    row.act(list);
    std::vector<Note> notes;
    // NM_KILLFOCUS is left out, so the rows need not account for the list losing the focus.
    for (const Heard& h : heard(WM_NOTIFY))
        if (h.code != NM_KILLFOCUS)
            notes.emplace_back(h.code, h.value);
    EXPECT_EQ(notes, row.notes);
    EXPECT_TRUE(row.after(list));
}

INSTANTIATE_TEST_SUITE_P(Rows, ListViewNotifications, ::testing::ValuesIn(kNotes), BehaviourName{});

TEST_F(ListViewTest, ItemChangedCarriesTheOldAndNewStates)
{
    HWND list = make(kReport);
    set_state(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    // The mask covers both bits but the state has only the focus, so a single change clears the
    // selection and sets the focus: old state LVIS_SELECTED, new state LVIS_FOCUSED.
    set_state(list, 1, LVIS_FOCUSED, LVIS_FOCUSED | LVIS_SELECTED);
    std::vector<Heard> changed;
    for (const Heard& h : heard(WM_NOTIFY))
        if (h.code == LVN_ITEMCHANGED)
            changed.push_back(h);
    // Fatal, because the lines below index the vector.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].old_state, 0u);
    EXPECT_EQ(changed[0].new_state, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(changed[1].old_state, static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(changed[1].new_state, static_cast<UINT>(LVIS_FOCUSED));
    for (const Heard& h : changed)
        EXPECT_EQ(h.changed, static_cast<UINT>(LVIF_STATE));
}

TEST_F(ListViewTest, AClickOnAColumnTitleTellsLvnColumnClick)
{
    HWND list = make(kReport);
    HWND header = reinterpret_cast<HWND>(send(list, LVM_GETHEADER));
    ASSERT_NE(header, nullptr);
    RECT title{};
    // The header answers in its own client coordinates, so the point can be sent straight to the
    // header window.
    ASSERT_TRUE(send(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&title)));
    EXPECT_GT(title.bottom, 0) << "the header is shown in a report";
    click(header, centre_of(title));
    std::vector<Heard> notes = heard(WM_NOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, static_cast<UINT>(LVN_COLUMNCLICK));
    // For a column click, iItem is -1 and iSubItem names the column, so the column is found in
    // sub_item.
    EXPECT_EQ(notes[0].value, -1);
    EXPECT_EQ(notes[0].sub_item, 1);
    // The click lands on the header, but the parent hears about it from the list view, the
    // header's own parent.
    EXPECT_EQ(notes[0].from, list);
}

TEST_F(ListViewTest, LvsNoColumnHeaderHidesTheHeader)
{
    HWND list = make(kReport | LVS_NOCOLUMNHEADER);
    HWND header = reinterpret_cast<HWND>(send(list, LVM_GETHEADER));
    EXPECT_FALSE(IsWindowVisible(header));
    EXPECT_EQ(item_rect(list, 0).top, 0) << "the first row starts at the top";
}

TEST_F(ListViewTest, DestroyingTheListTellsOfEachItem)
{
    HWND list = make(kReport);
    // Destroyed explicitly while the parent window is alive, so the parent can still hear the list
    // being emptied.
    DestroyWindow(list);
    // LVN_DELETEALLITEMS comes once, then one LVN_DELETEITEM for each of the three items, as no
    // answer of TRUE was prepared to stop them.
    std::vector<UINT> expected = {LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM, LVN_DELETEITEM};
    std::vector<UINT> got;
    for (UINT code : codes())
        if (code != NM_KILLFOCUS)
            got.push_back(code);
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vnx2::test

namespace vnx2::test {
namespace {

// Image lists die with the list view unless LVS_SHAREIMAGELISTS says they
// are shared.
struct ShareCase {
    const char* behaviour;
    DWORD style;
    // Whether the lists must still be usable after the window is gone, which also decides who has
    // to destroy them.
    bool alive_after;
};
VNX2_BEHAVIOUR_ROW(ShareCase)

const ShareCase kShares[] = {
    {"A list view destroys its image lists", LVS_REPORT, false},
    {"LVS_SHAREIMAGELISTS leaves the image lists alive", LVS_REPORT | LVS_SHAREIMAGELISTS, true},
};

class ListViewImageLists : public ControlTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ListViewImageLists, AfterDestroy)
{
    HWND list = create(WC_LISTVIEWW, GetParam().style);
    HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    // The small and the normal list sit in separate slots, so both are set and checked; cleaning
    // up only one slot would be noticed.
    HIMAGELIST normal = ImageList_Create(32, 32, ILC_COLOR32, 1, 1);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
    DestroyWindow(list);
    int cx = 0, cy = 0;
    // GetIconSize serves as a probe: it succeeds for a live list and fails for a dead handle. No
    // list is created in between, so an old handle value can't name a new list.
    EXPECT_EQ(ImageList_GetIconSize(small, &cx, &cy) != FALSE, GetParam().alive_after);
    EXPECT_EQ(ImageList_GetIconSize(normal, &cx, &cy) != FALSE, GetParam().alive_after);
    // Shared lists still belong to the test, which has to destroy them here. In the other case the
    // list view has already done so.
    if (GetParam().alive_after) {
        ImageList_Destroy(small);
        ImageList_Destroy(normal);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ListViewImageLists, ::testing::ValuesIn(kShares), BehaviourName{});

}  // namespace
}  // namespace vnx2::test
