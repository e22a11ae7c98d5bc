// What the controls paint: their background in the classic scheme's colour
// and the parts that show their state (the done part of a progress bar, a
// selected list view row), read back from the window's surface.
#include "behaviour_table.h"
#include "control_fixture.h"

#include <functional>

namespace vnx2::test {
namespace {

// Each row creates one control, puts it in a known state and compares a single pixel of its
// surface with a system colour. A PaintCase row supplies the class, style, setup step, point and
// colour index, and the parameterised test runs the same sequence for it: show the parent, create,
// set up, force painting, read back. Rows that aim at a list view item give its index instead of a
// point, because the item's place is known only once the control has laid itself out.
struct PaintCase {
    const char* behaviour;
    const char16_t* class_name;
    DWORD style;
    std::function<void(HWND)> setup;
    // Client coordinates in the 200 by 100 control, unless x is negative: then y is an item index,
    // so {-1, 1} means item 1.
    POINT where;
    int colour;  // a COLOR_ index
};
VNX2_BEHAVIOUR_ROW(PaintCase)

void add_items(HWND list)
{
    // Report view needs a column before its rows have a label area; 150 pixels leaves blank space
    // right of the one-letter text.
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 150;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int n = 0; n < 3; ++n) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = n;
        item.pszText = const_cast<LPWSTR>(u"Ы");
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW state{};
    // stateMask names the bits to change, so only the selection is touched, and only on item 1.
    // Item 0 stays unselected for the row that checks the plain background.
    state.state = state.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
}

// A point inside item `index`'s label, right of its short text.
POINT in_item(HWND list, int index)
{
    RECT rect{};
    // On input, left selects which part of the item to measure; the call then overwrites it with
    // the rectangle.
    rect.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    return POINT{rect.right - 10, (rect.top + rect.bottom) / 2};
}

// The progress rows stop at 50 of the default 0..100, so the fill ends near x 100: x 20 is done
// and x 150 is not. In the vertical bar, y 80 lies in the lower, filled half.
const PaintCase kPaints[] = {
    {"A progress bar paints the done part in the highlight colour", PROGRESS_CLASSW, 0,
     [](HWND h) { SendMessageW(h, PBM_SETPOS, 50, 0); }, {20, 10}, COLOR_HIGHLIGHT},
    {"A progress bar paints the part to do in the face colour", PROGRESS_CLASSW, 0,
     [](HWND h) { SendMessageW(h, PBM_SETPOS, 50, 0); }, {150, 10}, COLOR_BTNFACE},
    {"A vertical progress bar fills from the bottom", PROGRESS_CLASSW, PBS_VERTICAL,
     [](HWND h) { SendMessageW(h, PBM_SETPOS, 50, 0); }, {20, 80}, COLOR_HIGHLIGHT},
    {"A trackbar paints on the face colour", TRACKBAR_CLASSW, 0, [](HWND) {}, {2, 2}, COLOR_BTNFACE},
    {"An up-down paints its arrows on the face colour", UPDOWN_CLASSW, 0, [](HWND) {}, {3, 3}, COLOR_BTNFACE},
    {"A toolbar paints on the face colour", TOOLBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN,
     [](HWND h) {
         TBBUTTON button{0, 1, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0};
         // The toolbar must know the structure size before it can read any button passed to it.
         SendMessageW(h, TB_BUTTONSTRUCTSIZE, sizeof button, 0);
         SendMessageW(h, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
     },
     {150, 10}, COLOR_BTNFACE},
    {"A status bar paints on the face colour", STATUSCLASSNAMEW, CCS_NORESIZE,
     [](HWND h) { SendMessageW(h, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Готово")); }, {150, 10}, COLOR_BTNFACE},
    {"A list view paints on the window colour", WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS, add_items, {150, 90},
     COLOR_WINDOW},
    {"A list view paints an unselected row on the window colour", WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS,
     add_items, {-1, 0}, COLOR_WINDOW},
    {"A focused list view paints its selected row in the highlight colour", WC_LISTVIEWW,
     LVS_REPORT | LVS_SHOWSELALWAYS, [](HWND h) { add_items(h); SetFocus(h); }, {-1, 1}, COLOR_HIGHLIGHT},
    {"Without the focus the selection shows in the face colour", WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS,
     add_items, {-1, 1}, COLOR_BTNFACE},
};

class ControlPainting : public ControlTest, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(ControlPainting, Pixel)
{
    const PaintCase& row = GetParam();
    ShowWindow(parent_, SW_SHOW);
    HWND control = create(row.class_name, row.style, 200, 100);
    row.setup(control);
    POINT where = row.where.x < 0 ? in_item(control, row.where.y) : row.where;
    // Painting is normally deferred until the message queue is idle; UpdateWindow runs it now, so
    // the pixel read below sees the finished control.
    UpdateWindow(parent_);
    UpdateWindow(control);
    HDC dc = GetDC(control);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, where.x, where.y), GetSysColor(row.colour));
    ReleaseDC(control, dc);
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlPainting, ::testing::ValuesIn(kPaints), BehaviourName{});

}  // namespace
}  // namespace vnx2::test
