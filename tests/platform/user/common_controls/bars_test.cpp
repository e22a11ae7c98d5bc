// The toolbar, the status bar and the header: their messages and results,
// and the commands and notifications a user's clicks cause.
#include "behaviour_table.h"
#include "control_fixture.h"

#include <functional>
#include <string>

namespace vnx2::test {
namespace {

// Buttons 101 (plain), a separator, 102 and 103 (a check group), 104
// (disabled) and 105 (a check button).
HWND make_toolbar(HWND toolbar)
{
    // The separator takes index 1 although it has no command of its own, so 102 to 105 sit at
    // indexes 2 to 5. Messages that take a command id and those that take an index therefore need
    // different numbers for the same button.
    TBBUTTON buttons[] = {
        {0, 101, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {0, 0, 0, TBSTYLE_SEP, {}, 0, 0},
        {1, 102, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, 0},
        {2, 103, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, 0},
        {3, 104, 0, TBSTYLE_BUTTON, {}, 0, 0},
        {4, 105, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, 0},
    };
    // The toolbar has to know the size of TBBUTTON before it is given any buttons, because it uses
    // that size to tell which layout of the structure the caller was built with.
    send(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    send(toolbar, TB_ADDBUTTONSW, 6, reinterpret_cast<LPARAM>(buttons));
    return toolbar;
}

// Takes an index, not a command id, so separators can be aimed at too. The point is in the
// toolbar's client coordinates, as mouse messages expect.
POINT button_centre(HWND toolbar, int index)
{
    RECT rect{};
    send(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// One row of the toolbar table. The action runs on a freshly made toolbar; its return value must
// equal the expected one, and the command ids the parent hears must match the list in number and
// order. An empty list means that no command may arrive at all.
struct ToolbarCase {
    const char* behaviour;
    std::function<LRESULT(HWND)> act;
    LRESULT expected;
    std::vector<UINT> commands;
};
VNX2_BEHAVIOUR_ROW(ToolbarCase)

const ToolbarCase kToolbar[] = {
    {"BUTTONCOUNT counts separators too", [](HWND h) { return send(h, TB_BUTTONCOUNT); }, 6, {}},
    {"COMMANDTOINDEX finds a button", [](HWND h) { return send(h, TB_COMMANDTOINDEX, 103); }, 3, {}},
    {"COMMANDTOINDEX of an unknown id is -1", [](HWND h) { return send(h, TB_COMMANDTOINDEX, 999); }, -1, {}},
    {"ISBUTTONENABLED of an enabled button", [](HWND h) { return send(h, TB_ISBUTTONENABLED, 101) != 0; }, 1, {}},
    {"ISBUTTONENABLED of a disabled button", [](HWND h) { return send(h, TB_ISBUTTONENABLED, 104); }, 0, {}},
    {"ENABLEBUTTON enables a button", [](HWND h) { send(h, TB_ENABLEBUTTON, 104, MAKELONG(TRUE, 0)); return send(h, TB_ISBUTTONENABLED, 104) != 0; }, 1, {}},
    {"ENABLEBUTTON refuses an unknown id", [](HWND h) { return send(h, TB_ENABLEBUTTON, 999, TRUE); }, FALSE, {}},
    {"CHECKBUTTON checks a button", [](HWND h) { send(h, TB_CHECKBUTTON, 105, TRUE); return send(h, TB_ISBUTTONCHECKED, 105) != 0; }, 1, {}},
    {"Checking one of a group unchecks the other", [](HWND h) {
         // Two flags are packed into one number, 102 as the tens and 103 as the units. Only 103
         // checked gives 0 * 10 + 1 = 1, while a group that let both stay checked would give 11.
         send(h, TB_CHECKBUTTON, 102, TRUE);
         send(h, TB_CHECKBUTTON, 103, TRUE);
         return (send(h, TB_ISBUTTONCHECKED, 102) != 0) * 10 + (send(h, TB_ISBUTTONCHECKED, 103) != 0);
     }, 1, {}},
    {"SETSTATE sets the whole state", [](HWND h) { send(h, TB_SETSTATE, 101, MAKELONG(TBSTATE_ENABLED | TBSTATE_CHECKED, 0)); return send(h, TB_GETSTATE, 101); },
     TBSTATE_ENABLED | TBSTATE_CHECKED, {}},
    {"GETSTATE of an unknown id is -1", [](HWND h) { return send(h, TB_GETSTATE, 999); }, -1, {}},
    {"GETBUTTON returns the record", [](HWND h) {
         TBBUTTON button{};
         // Index 2 is the button after the separator, with id 102 and image 1, so the row expects
         // 102 * 10 + 1 = 1021.
         send(h, TB_GETBUTTON, 2, reinterpret_cast<LPARAM>(&button));
         return static_cast<LRESULT>(button.idCommand * 10 + button.iBitmap);
     }, 1021, {}},
    {"SETIMAGELIST returns the previous list", [](HWND h) {
         HIMAGELIST list = ImageList_Create(16, 15, ILC_COLOR32, 1, 1);
         // A new toolbar has no image list, so the previous one reported here must be null.
         LRESULT first = send(h, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
         bool ok = first == 0 && reinterpret_cast<HIMAGELIST>(send(h, TB_GETIMAGELIST)) == list;
         // The list is taken out before it is destroyed, because the toolbar does not own it and
         // would otherwise be left with a dead handle.
         send(h, TB_SETIMAGELIST, 0, 0);
         ImageList_Destroy(list);
         return static_cast<LRESULT>(ok);
     }, 1, {}},
    {"AUTOSIZE fits the toolbar to its parent's width", [](HWND h) {
         // The toolbar is created with both styles, and CCS_NORESIZE alone would make TB_AUTOSIZE
         // do nothing, so they are cleared first.
         SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) & ~(CCS_NORESIZE | CCS_NOPARENTALIGN));
         send(h, TB_AUTOSIZE);
         RECT mine{}, parent{};
         GetClientRect(h, &mine);
         GetClientRect(GetParent(h), &parent);
         return static_cast<LRESULT>(mine.right == parent.right && mine.bottom >= 22);
     }, 1, {}},
    {"AUTOSIZE leaves a CCS_NORESIZE toolbar alone", [](HWND h) {
         // The size must still be the one given at creation, 400 by 30, packed as 400 * 1000 + 30
         // = 400030.
         send(h, TB_AUTOSIZE);
         RECT mine{};
         GetClientRect(h, &mine);
         return static_cast<LRESULT>(mine.right * 1000 + mine.bottom);
     }, 400 * 1000 + 30, {}},
    {"A click on an enabled button sends its command", [](HWND h) { click(h, button_centre(h, 0)); return 0; }, 0, {101}},
    {"A click on a disabled button sends nothing", [](HWND h) { click(h, button_centre(h, 4)); return 0; }, 0, {}},
    {"A click on a separator sends nothing", [](HWND h) { click(h, button_centre(h, 1)); return 0; }, 0, {}},
    {"A press released elsewhere sends nothing", [](HWND h) {
         // The press lands on 101 and the release on 105. Both are enabled, so a command from
         // either one would make the row fail.
         POINT down = button_centre(h, 0), up = button_centre(h, 5);
         send(h, WM_LBUTTONDOWN, MK_LBUTTON, at(down.x, down.y));
         send(h, WM_LBUTTONUP, 0, at(up.x, up.y));
         return 0;
     }, 0, {}},
    {"A click toggles a check button", [](HWND h) {
         // The first click checks the button and the second unchecks it, giving 1 * 10 + 0 = 10.
         // Both clicks send command 105, whichever way the button goes.
         click(h, button_centre(h, 5));
         LRESULT on = send(h, TB_ISBUTTONCHECKED, 105) != 0;
         click(h, button_centre(h, 5));
         return on * 10 + (send(h, TB_ISBUTTONCHECKED, 105) != 0);
     }, 10, {105, 105}},
    {"A click in a check group checks that button", [](HWND h) {
         // The second click moves the check from 102 to 103. The third hits a button that is
         // already checked: it stays checked, unlike a TBSTYLE_CHECK button, yet its command is
         // still sent, hence 103 twice in the list.
         click(h, button_centre(h, 2));
         click(h, button_centre(h, 3));
         click(h, button_centre(h, 3));
         return (send(h, TB_ISBUTTONCHECKED, 102) != 0) * 10 + (send(h, TB_ISBUTTONCHECKED, 103) != 0);
     }, 1, {102, 103, 103}},
};

class ToolbarRows : public ControlTest, public ::testing::WithParamInterface<ToolbarCase> {};

TEST_P(ToolbarRows, ResultAndCommands)
{
    // The two styles keep the toolbar at 400 by 30 instead of letting it fit itself to the parent;
    // the row about CCS_NORESIZE depends on that size.
    HWND toolbar = make_toolbar(create(TOOLBARCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 400, 30));
    // Messages caused by creating and filling the toolbar must not count, only those the row's
    // action brings about.
    forget();
    EXPECT_EQ(GetParam().act(toolbar), GetParam().expected);
    std::vector<UINT> commands;
    // For WM_COMMAND the record's code holds the button's id and its value holds the notification
    // code, which is BN_CLICKED for a toolbar button.
    for (const Heard& h : heard(WM_COMMAND)) {
        EXPECT_EQ(h.from, toolbar);
        EXPECT_EQ(h.value, BN_CLICKED);
        commands.push_back(h.code);
    }
    EXPECT_EQ(commands, GetParam().commands);
}

// The last argument generates the test names. GoogleTest requires them to be unique within the
// suite, so two rows must not yield the same name.
INSTANTIATE_TEST_SUITE_P(Rows, ToolbarRows, ::testing::ValuesIn(kToolbar), BehaviourName{});

// SB_GETTEXTW is not told how large the buffer is, so a part's text must fit into 128 characters
// with its terminator. The raw result, which packs length and drawing type, is handed out only to
// callers that pass a pointer for it.
std::u16string part_text(HWND bar, int part, LRESULT* result = nullptr)
{
    WCHAR buffer[128] = {};
    LRESULT r = send(bar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(buffer));
    if (result)
        *result = r;
    return buffer;
}

// One row of the status bar table. The action gets a new bar with a single part that reads
// "Готово", so a row that needs more parts has to set them itself.
struct StatusCase {
    const char* behaviour;
    std::function<LRESULT(HWND)> act;
    LRESULT expected;
};
VNX2_BEHAVIOUR_ROW(StatusCase)

const int kEdges[] = {100, 200, -1};

// Rows that use kEdges get three parts: 0 to 100, 100 to 200, and from 200 to the end of the bar,
// which is what an edge of -1 means.
const StatusCase kStatus[] = {
    {"A new status bar has one part", [](HWND h) { return send(h, SB_GETPARTS); }, 1},
    {"The window text is the first part's text", [](HWND h) { return static_cast<LRESULT>(part_text(h, 0) == u"Готово"); }, 1},
    {"The first part's text is the window text", [](HWND h) {
         send(h, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Печать"));
         WCHAR buffer[16] = {};
         GetWindowTextW(h, buffer, 16);
         return static_cast<LRESULT>(std::u16string(buffer) == u"Печать" && GetWindowTextLengthW(h) == 6);
     }, 1},
    {"SETPARTS sets the number of parts", [](HWND h) { send(h, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(kEdges)); return send(h, SB_GETPARTS); }, 3},
    {"GETPARTS copies the right edges", [](HWND h) {
         send(h, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(kEdges));
         int edges[3] = {};
         // The count passed is the room in the array. The last edge comes back as the -1 that was
         // set, not as a pixel position.
         send(h, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges));
         return static_cast<LRESULT>(edges[0] == 100 && edges[1] == 200 && edges[2] == -1);
     }, 1},
    {"SETPARTS refuses no parts", [](HWND h) { return send(h, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(kEdges)); }, FALSE},
    {"SETPARTS refuses more than 256 parts", [](HWND h) { return send(h, SB_SETPARTS, 257, reinterpret_cast<LPARAM>(kEdges)); }, FALSE},
    {"SETTEXT sets a part's text", [](HWND h) {
         send(h, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(kEdges));
         send(h, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(u"Стр. 1"));
         return static_cast<LRESULT>(part_text(h, 2) == u"Стр. 1");
     }, 1},
    {"SETTEXT refuses a part that does not exist", [](HWND h) { return send(h, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"x")); }, FALSE},
    {"GETTEXT returns the length and the drawing type", [](HWND h) {
         // The low byte of the first argument is the part and the byte above it the drawing type,
         // so this sets part 0 with SBT_POPOUT. The result has the length in its low word and the
         // type in its high word: 6 letters and 0x0200 give 0x02000006.
         send(h, SB_SETTEXTW, 0 | SBT_POPOUT, reinterpret_cast<LPARAM>(u"Печать"));
         LRESULT result = 0;
         part_text(h, 0, &result);
         return result;
     }, MAKELONG(6, SBT_POPOUT)},
    {"GETTEXTLENGTH returns the length and the drawing type", [](HWND h) {
         send(h, SB_SETTEXTW, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(u"Печать"));
         return send(h, SB_GETTEXTLENGTHW, 0);
     }, MAKELONG(6, SBT_NOBORDERS)},
    {"An owner-drawn part keeps its data", [](HWND h) { send(h, SB_SETTEXTW, 0 | SBT_OWNERDRAW, 0x1234); return send(h, SB_GETTEXTW, 0); }, 0x1234},
    {"SIMPLE switches the simple mode", [](HWND h) { send(h, SB_SIMPLE, TRUE); return send(h, SB_ISSIMPLE); }, TRUE},
    {"The simple mode has its own text", [](HWND h) {
         // The text set under SB_SIMPLEID is stored apart from the parts, so part 0 must still
         // read "Готово" while the simple mode is on.
         send(h, SB_SIMPLE, TRUE);
         send(h, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(u"Подсказка"));
         return static_cast<LRESULT>(part_text(h, SB_SIMPLEID) == u"Подсказка" && part_text(h, 0) == u"Готово");
     }, 1},
    {"GETRECT gives a part's rectangle", [](HWND h) {
         send(h, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(kEdges));
         RECT rect{};
         // Part 1 runs from the first edge to the second, so the packed result is 100 * 1000 + 200
         // = 100200.
         send(h, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&rect));
         return static_cast<LRESULT>(rect.left * 1000 + rect.right);
     }, 100 * 1000 + 200},
    {"The status bar sits along the parent's bottom", [](HWND h) {
         // GetWindowRect answers in screen coordinates and GetClientRect in client ones, so the
         // parent's lower right corner is converted before the two are compared. The last
         // condition rules out a bar of no height, which would also touch the bottom.
         RECT mine{}, parent{};
         GetWindowRect(h, &mine);
         GetClientRect(GetParent(h), &parent);
         POINT corner{parent.right, parent.bottom};
         ClientToScreen(GetParent(h), &corner);
         return static_cast<LRESULT>(mine.bottom == corner.y && mine.right == corner.x && mine.bottom > mine.top);
     }, 1},
};

class StatusRows : public ControlTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusRows, Result)
{
    // The bar is made with CreateStatusWindowW, so each row also checks that this function passes
    // on the text, parent and id 200.
    HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, u"Готово", parent_, 200);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(bar, GWLP_ID), 200);
    EXPECT_EQ(GetParam().act(bar), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusRows, ::testing::ValuesIn(kStatus), BehaviourName{});

// Only the text and the width are marked as valid in the mask. The cast is needed because the same
// structure also serves for reading text back; an insertion does not write to the string. Returns
// the new item's index, which can differ from the one asked for: 50 in a header of two items gives
// 2.
LRESULT insert_title(HWND header, int index, const char16_t* text, int width)
{
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = const_cast<LPWSTR>(text);
    item.cxy = width;
    return send(header, HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// One row of the header table. The action gets a header with two items, "Имя" 80 wide and "Размер"
// 60 wide, and the expected indexes, counts and positions follow from these.
struct HeaderCase {
    const char* behaviour;
    std::function<LRESULT(HWND)> act;
    LRESULT expected;
    bool refuse_changes = false;  // the parent answers HDN_ITEMCHANGING with TRUE
};
VNX2_BEHAVIOUR_ROW(HeaderCase)

const HeaderCase kHeader[] = {
    {"INSERTITEM returns the index", [](HWND h) { return insert_title(h, 1, u"Новый", 10); }, 1},
    {"INSERTITEM past the end appends", [](HWND h) { return insert_title(h, 50, u"Новый", 10); }, 2},
    {"GETITEMCOUNT counts the items", [](HWND h) { return send(h, HDM_GETITEMCOUNT); }, 2},
    {"DELETEITEM removes an item", [](HWND h) { send(h, HDM_DELETEITEM, 0); return send(h, HDM_GETITEMCOUNT); }, 1},
    {"DELETEITEM refuses an index past the end", [](HWND h) { return send(h, HDM_DELETEITEM, 2); }, FALSE},
    {"GETITEM returns the text and width", [](HWND h) {
         WCHAR buffer[16] = {};
         HDITEMW item{};
         item.mask = HDI_TEXT | HDI_WIDTH;
         // The caller provides the buffer, and cchTextMax gives its size in characters, terminator
         // included.
         item.pszText = buffer;
         item.cchTextMax = 16;
         send(h, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
         return static_cast<LRESULT>(item.cxy == 60 && std::u16string(buffer) == u"Размер");
     }, 1},
    {"SETITEM changes only the masked fields", [](HWND h) {
         HDITEMW item{};
         // The text pointer is null but not named in the mask, so the header must leave the text
         // alone. Reading back both fields shows the new width 33 beside the old "Имя".
         item.mask = HDI_WIDTH;
         item.cxy = 33;
         send(h, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
         WCHAR buffer[16] = {};
         HDITEMW back{};
         back.mask = HDI_TEXT | HDI_WIDTH;
         back.pszText = buffer;
         back.cchTextMax = 16;
         send(h, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&back));
         return static_cast<LRESULT>(back.cxy == 33 && std::u16string(buffer) == u"Имя");
     }, 1},
    {"A refused HDN_ITEMCHANGING keeps the item", [](HWND h) {
         HDITEMW item{};
         item.mask = HDI_WIDTH;
         item.cxy = 33;
         // A refused change returns FALSE and leaves the width at 80, so the row gives 0 * 1000 +
         // 80 = 80. Had it gone through, the result would be 1033.
         LRESULT result = send(h, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
         HDITEMW back{};
         back.mask = HDI_WIDTH;
         send(h, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&back));
         return result * 1000 + back.cxy;
     }, 80, true},
    {"GETITEMRECT places items side by side", [](HWND h) {
         RECT rect{};
         // The second item starts where the first ends, at 80, and is 60 wide, so the result is 80
         // * 1000 + 140 = 80140.
         send(h, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
         return static_cast<LRESULT>(rect.left * 1000 + rect.right);
     }, 80 * 1000 + 140},
};

class HeaderRows : public ControlTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderRows, Result)
{
    HWND header = create(WC_HEADERW, HDS_BUTTONS, 300, 20);
    insert_title(header, 0, u"Имя", 80);
    insert_title(header, 1, u"Размер", 60);
    // The refusal is set up after both items are in place and before the action, so that it meets
    // the change made by the row.
    if (GetParam().refuse_changes)
        answer(HDN_ITEMCHANGINGW, TRUE);
    EXPECT_EQ(GetParam().act(header), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderRows, ::testing::ValuesIn(kHeader), BehaviourName{});

// Header clicks: HDS_BUTTONS makes the items buttons that tell HDN_ITEMCLICK.
struct HeaderClickCase {
    // The codes are the complete list of notifications expected from one click, so an extra one
    // fails the row as much as a missing one.
    const char* behaviour;
    DWORD style;
    std::vector<UINT> codes;
};
VNX2_BEHAVIOUR_ROW(HeaderClickCase)

const HeaderClickCase kHeaderClicks[] = {
    {"A click on an item of HDS_BUTTONS tells HDN_ITEMCLICK", HDS_BUTTONS, {HDN_ITEMCLICKW}},
    {"Without HDS_BUTTONS a click tells nothing", 0, {}},
};

class HeaderClicks : public ControlTest, public ::testing::WithParamInterface<HeaderClickCase> {};

TEST_P(HeaderClicks, Notifications)
{
    HWND header = create(WC_HEADERW, GetParam().style, 300, 20);
    insert_title(header, 0, u"Имя", 80);
    insert_title(header, 1, u"Размер", 60);
    // Creating the header and inserting its items may notify the parent as well; only the click
    // below is to be judged.
    forget();
    // With items 80 and 60 wide, x = 100 lies in the second one, which covers 80 to 140, so a
    // reported click must carry index 1.
    click(header, POINT{100, 10});
    EXPECT_EQ(codes(), GetParam().codes);
    // Without HDS_BUTTONS nothing is heard and this loop has no turns; the comparison of codes
    // above is then the whole check.
    for (const Heard& h : heard(WM_NOTIFY))
        EXPECT_EQ(h.value, 1) << "the item clicked";
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderClicks, ::testing::ValuesIn(kHeaderClicks), BehaviourName{});

}  // namespace
}  // namespace vnx2::test
