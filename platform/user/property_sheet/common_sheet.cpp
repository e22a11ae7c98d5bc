// CommonPropertySheetUIW: a sheet built by a tree of callbacks. Each
// callback is a group with its own handle; it adds pages and child
// callbacks through ComPropSheet, gets the results its pages set, and is
// told when the sheet goes away (children before parents).
#include "live_handles.h"
#include "page.h"
#include "sheet.h"

#include <windows.h>
#include <commctrl.h>
#include <compstui.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vnx2::user {
namespace {

// Runs a property sheet whose pages come from a tree of callbacks. Session::run makes the root
// node and show sends it INIT, during which callbacks call com_prop_sheet to grow the tree; show
// then asks for the header, flattens the tree into a page list and runs the sheet. Handles given
// out are Node addresses, checked against a live set shared by all sessions before use. Pages
// belong to their node until the sheet takes them, and destroying the root sends DESTROY through
// the tree and saves the result.
constexpr const char16_t* kDefaultSuffix = u" по умолчанию";

struct StandardString {
    UINT id;
    const char16_t* text;
};
// Searched from the top by CPSFUNC_LOAD_CPSUI_STRINGW, which copies the text into the caller's
// buffer.
constexpr StandardString kStandardStrings[] = {
    {IDS_CPSUI_SETUP, u"Настройка"},
    {IDS_CPSUI_MORE, u"Дополнительно..."},
    {IDS_CPSUI_CHANGE, u"Изменить..."},
    {IDS_CPSUI_OPTION, u"Параметр"},
    {IDS_CPSUI_OF, u"из"},
    {IDS_CPSUI_RANGE_FROM, u"от"},
    {IDS_CPSUI_TO, u"до"},
    {IDS_CPSUI_COLON_SEP, u": "},
    {IDS_CPSUI_LEFT_ANGLE, u"<"},
    {IDS_CPSUI_RIGHT_ANGLE, u">"},
    {IDS_CPSUI_SLASH_SEP, u" / "},
    {IDS_CPSUI_PERCENT, u"%"},
    {IDS_CPSUI_LBCB_NOSEL, u"<Не выбрано>"},
    {IDS_CPSUI_PROPERTIES, u"Свойства"},
    {IDS_CPSUI_DEFAULTDOCUMENT, u"Документ по умолчанию"},
    {IDS_CPSUI_DOCUMENT, u"Документ"},
    {IDS_CPSUI_ADVANCEDOCUMENT, u"Дополнительные параметры документа"},
    {IDS_CPSUI_PRINTER, u"Принтер"},
    {IDS_CPSUI_AUTOSELECT, u"Автовыбор"},
    {IDS_CPSUI_PAPER_OUTPUT, u"Бумага/Качество"},
    {IDS_CPSUI_GRAPHIC, u"Графика"},
    {IDS_CPSUI_OPTIONS, u"Параметры"},
    {IDS_CPSUI_ADVANCED, u"Дополнительно"},
    {IDS_CPSUI_STDDOCPROPTAB, u"Макет"},
    {IDS_CPSUI_STDDOCPROPTVTAB, u"Дополнительно"},
    {IDS_CPSUI_DEVICEOPTIONS, u"Параметры устройства"},
    {IDS_CPSUI_FALSE, u"Ложь"},
    {IDS_CPSUI_TRUE, u"Истина"},
    {IDS_CPSUI_NO, u"Нет"},
    {IDS_CPSUI_YES, u"Да"},
    {IDS_CPSUI_OFF, u"Выкл"},
    {IDS_CPSUI_ON, u"Вкл"},
    {IDS_CPSUI_DEFAULT, u"По умолчанию"},
    {IDS_CPSUI_ERROR, u"Ошибка"},
    {IDS_CPSUI_NONE, u"Нет"},
    {IDS_CPSUI_NOT, u"Не"},
};

LONG_PTR CALLBACK com_prop_sheet(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

class Session;

// A handle of the tree: a group (a callback with its PROPSHEETUI_INFO) or
// a page.
struct Node {
    Session* session = nullptr;
    Node* parent = nullptr;
    std::vector<Node*> children;
    bool group = false;
    PFNPROPSHEETUI callback = nullptr;
    PROPSHEETUI_INFO info{};
    bool initialised = false;         // INIT succeeded: it gets DESTROY
    HPROPSHEETPAGE page = nullptr;    // a page, while the node owns it
    HPROPSHEETPAGE in_sheet = nullptr;  // a page the shown sheet took

    HANDLE handle() { return this; }
    // Makes the node the group of `cb`. Marked initialised before INIT is
    // called: pages and children it adds belong to a callback that is told
    // of the end, even when its INIT fails.
    void start_group(PFNPROPSHEETUI cb, LPARAM lParam)
    {
        callback = cb;
        info.cbSize = sizeof info;
        info.Version = PROPSHEETUI_INFO_VERSION;
        info.Flags = PSUIINFO_UNICODE;
        info.hComPropSheet = handle();
        info.pfnComPropSheet = com_prop_sheet;
        info.lParamInit = lParam;
        initialised = true;
    }
    // The callback gets the same info on each call, so what it stores there, such as Result, is
    // still there the next time. An answer of 0 or less means refusal for INIT and the header
    // request.
    LONG call(WORD reason, LPARAM lParam)
    {
        info.Reason = reason;
        return callback(&info, lParam);
    }
};

LiveHandles<Node>& live_nodes()
{
    static LiveHandles<Node> nodes;
    return nodes;
}

// The live node behind a ComPropSheet handle, or null.
Node* find_node(HANDLE handle)
{
    auto* node = static_cast<Node*>(handle);
    return live_nodes().contains(node) ? node : nullptr;
}

class Session {
public:
    explicit Session(HWND owner) : owner_(owner) {}
    // Each return path of show has already destroyed the root, so this matters when an exception
    // leaves run early.
    ~Session()
    {
        if (root_)
            destroy(root_, FALSE);
    }
    // Nodes point back to their session, so a copy would leave them tied to the wrong one.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    LONG run(PFNPROPSHEETUI callback, LPARAM lParam, LPDWORD result);
    LONG_PTR function(Node* node, UINT code, LPARAM lParam1, LPARAM lParam2);

private:
    Node* add_node(Node* parent, bool group);
    void destroy(Node* node, BOOL ok);
    Node* add_group(Node* parent, PFNPROPSHEETUI callback, LPARAM lParam);
    Node* add_page(Node* parent, HPROPSHEETPAGE page);
    Node* add_record(Node* parent, const PROPSHEETPAGEW* record);
    void pages_of(Node* node, std::vector<Node*>& pages);
    LONG_PTR set_result(Node* target, LPARAM result);
    LONG_PTR set_title(Node* node, LPCWSTR title);
    LONG_PTR set_start(Node* node);
    LONG show(LPARAM lParam);
    LONG fail(LONG error);

    HWND owner_;
    Node* root_ = nullptr;
    std::vector<std::unique_ptr<Node>> nodes_;
    Node* start_ = nullptr;
    HWND sheet_ = nullptr;
    ULONG_PTR root_result_ = 0;  // the top callback's Result, kept past its DESTROY
};

// Links the node into the tree and registers its handle at once, so a callback can use it during
// its own INIT. The raw pointer stays good when nodes_ grows, since only the unique_ptrs move.
Node* Session::add_node(Node* parent, bool group)
{
    auto node = std::make_unique<Node>();
    node->session = this;
    node->parent = parent;
    node->group = group;
    Node* raw = node.get();
    nodes_.push_back(std::move(node));
    if (parent)
        parent->children.push_back(raw);
    live_nodes().add(raw);
    return raw;
}

// Children first, the latest added first; pages still owned are freed and
// pages in the shown sheet are taken out of it.
void Session::destroy(Node* node, BOOL ok)
{
    // Each inner call takes the child out of this list, which is what ends the loop.
    while (!node->children.empty())
        destroy(node->children.back(), ok);
    // Called while the node is still registered, so the callback can use its handle during
    // DESTROY, though its children are already gone.
    if (node->group && node->initialised)
        node->call(PROPSHEETUI_REASON_DESTROY, ok);
    // Read after the DESTROY call, so a Result the top callback sets there still counts, and
    // before the node is freed.
    if (node == root_)
        root_result_ = node->info.Result;
    if (node->page)
        PropertyPage::destroy(node->page);
    if (node->in_sheet && sheet_ && IsWindow(sheet_))
        SendMessageW(sheet_, PSM_REMOVEPAGE, 0, reinterpret_cast<LPARAM>(node->in_sheet));
    // Without this, show would compare against a freed node and set_start's choice would dangle.
    if (start_ == node)
        start_ = nullptr;
    if (node->parent) {
        auto& siblings = node->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    if (root_ == node)
        root_ = nullptr;
    live_nodes().remove(node);
    // Frees the node, so this must stay last.
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [node](const auto& n) { return n.get() == node; }),
                 nodes_.end());
}

// INIT runs inside this call and may add pages and further groups below the node. If it answers 0
// or less, all it added is destroyed with it, and the parent gets null.
Node* Session::add_group(Node* parent, PFNPROPSHEETUI callback, LPARAM lParam)
{
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Node* node = add_node(parent, true);
    node->start_group(callback, lParam);
    if (node->call(PROPSHEETUI_REASON_INIT, lParam) <= 0) {
        destroy(node, FALSE);
        return nullptr;
    }
    return node;
}

Node* Session::add_page(Node* parent, HPROPSHEETPAGE page)
{
    if (!PropertyPage::from(page)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A page may sit in the tree just once, as two nodes would both free it. Both refusals come
    // before the node is made, so the page stays with the caller.
    for (const auto& node : nodes_)
        if (node->page == page || node->in_sheet == page) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    Node* node = add_node(parent, false);
    // While the sheet is on screen, the page goes into it directly. If no sheet is up or it
    // refuses, the node keeps the page and destroy frees it.
    if (sheet_ && SendMessageW(sheet_, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(page)))
        node->in_sheet = page;
    else
        node->page = page;
    return node;
}

// The page's copy carries a PSPINFO behind the caller's record, where the
// page procedure finds its handles.
Node* Session::add_record(Node* parent, const PROPSHEETPAGEW* record)
{
    // dwSize sets how much is copied below, so a record shorter than the first version of the
    // structure is refused.
    if (!record || record->dwSize < PROPSHEETPAGEW_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The node comes before the page because its handle goes into the PSPINFO; if the page can't
    // be made, the node is taken out again.
    Node* node = add_node(parent, false);
    size_t bytes = record->dwSize + sizeof(PSPINFO);
    // Eight-byte elements give the copy the alignment the structures need. The size is rounded up:
    // 100 bytes take 107 / 8 = 13 elements, or 104 bytes.
    std::vector<uint64_t> copy((bytes + 7) / 8, 0);
    std::memcpy(copy.data(), record, record->dwSize);
    PSPINFO info{};
    info.cbSize = sizeof info;
    info.hComPropSheet = parent->handle();
    info.hCPSUIPage = node->handle();
    info.pfnComPropSheet = com_prop_sheet;
    // dwSize keeps the caller's value, so the PSPINFO begins exactly dwSize bytes into the record.
    std::memcpy(reinterpret_cast<BYTE*>(copy.data()) + record->dwSize, &info, sizeof info);
    HPROPSHEETPAGE page = PropertyPage::create(reinterpret_cast<const PROPSHEETPAGEW*>(copy.data()), bytes);
    if (!page) {
        destroy(node, FALSE);
        return nullptr;
    }
    if (sheet_ && SendMessageW(sheet_, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(page)))
        node->in_sheet = page;
    else
        node->page = page;
    return node;
}

// Walks depth first in the order of adding, which becomes the order of the tabs. A page yields
// itself, a group without pages nothing.
void Session::pages_of(Node* node, std::vector<Node*>& pages)
{
    if (!node->group) {
        pages.push_back(node);
        return;
    }
    for (Node* child : node->children)
        pages_of(child, pages);
}

// Passes the result to the callback the handle belongs to (a page's
// group, or a group itself) and on to its parents while they answer 1 or
// more; returns how many were called.
LONG_PTR Session::set_result(Node* target, LPARAM result)
{
    SETRESULT_INFO info{};
    info.cbSize = sizeof info;
    info.hSetResult = target->handle();
    info.Result = result;
    LONG_PTR called = 0;
    for (Node* group = target->group ? target : target->parent; group; group = group->parent) {
        if (!group->initialised)
            continue;
        ++called;
        if (group->call(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&info)) < 1)
            break;
    }
    return called;
}

// Stores the title in the page and, when the sheet is up, also changes the tab that is already
// drawn. Groups and null titles give 0.
LONG_PTR Session::set_title(Node* node, LPCWSTR title)
{
    HPROPSHEETPAGE handle = node->page ? node->page : node->in_sheet;
    PropertyPage* page = PropertyPage::from(handle);
    if (node->group || !page || !title)
        return 0;
    page->set_title(title);
    if (node->in_sheet && sheet_) {
        auto index = SendMessageW(sheet_, PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(handle));
        HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0));
        // TCITEMW takes a writable pointer, hence the copy of the caller's constant string.
        std::u16string text = title;
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        if (index >= 0 && tab)
            SendMessageW(tab, TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
    return 1;
}

// A group stands for its first page. Before the sheet opens the choice is just remembered for
// show; once it is open, the page is selected at once.
LONG_PTR Session::set_start(Node* node)
{
    std::vector<Node*> pages;
    pages_of(node, pages);
    if (pages.empty())
        return 0;
    start_ = pages.front();
    if (sheet_ && start_->in_sheet)
        SendMessageW(sheet_, PSM_SETCURSEL, 0, reinterpret_cast<LPARAM>(start_->in_sheet));
    return 1;
}

LONG_PTR Session::function(Node* node, UINT code, LPARAM lParam1, LPARAM lParam2)
{
    // A zero lParam1 means the calling node itself. Handles of another session count as invalid,
    // since this one must not change that one's tree.
    auto target = [&]() -> Node* {
        Node* found = lParam1 ? find_node(reinterpret_cast<HANDLE>(lParam1)) : node;
        return found && found->session == this ? found : nullptr;
    };
    switch (code) {
    case CPSFUNC_ADD_HPROPSHEETPAGE:
        // Only groups can have children; a page handle gets 0.
        if (!node->group)
            return 0;
        return reinterpret_cast<LONG_PTR>(add_page(node, reinterpret_cast<HPROPSHEETPAGE>(lParam1)));
    case CPSFUNC_ADD_PROPSHEETPAGEW:
        if (!node->group)
            return 0;
        return reinterpret_cast<LONG_PTR>(add_record(node, reinterpret_cast<const PROPSHEETPAGEW*>(lParam1)));
    case CPSFUNC_ADD_PFNPROPSHEETUIW:
        if (!node->group)
            return 0;
        return reinterpret_cast<LONG_PTR>(add_group(node, reinterpret_cast<PFNPROPSHEETUI>(lParam1), lParam2));
    case CPSFUNC_DELETE_HCOMPROPSHEET: {
        // No default to the caller here: a zero handle is refused. So is the root, which show
        // still needs and destroys itself.
        Node* doomed = lParam1 ? target() : nullptr;
        if (!doomed || doomed == root_)
            return 0;
        // Counted before destroy frees the nodes. The extra 1 keeps success apart from 0: a group
        // with three pages gives 4, an empty one 1.
        std::vector<Node*> pages;
        pages_of(doomed, pages);
        destroy(doomed, FALSE);
        return static_cast<LONG_PTR>(pages.size()) + 1;
    }
    case CPSFUNC_SET_HSTARTPAGE: {
        Node* start = target();
        return start ? set_start(start) : 0;
    }
    case CPSFUNC_GET_PAGECOUNT: {
        std::vector<Node*> pages;
        pages_of(node, pages);
        return static_cast<LONG_PTR>(pages.size());
    }
    case CPSFUNC_SET_RESULT: {
        Node* from = target();
        // Failure is -1 here, because other answers are a count of callbacks.
        return from ? set_result(from, lParam2) : -1;
    }
    case CPSFUNC_GET_HPSUIPAGES: {
        auto* handles = reinterpret_cast<HANDLE*>(lParam1);
        if (!handles || lParam2 <= 0)
            return 0;
        std::vector<Node*> pages;
        pages_of(node, pages);
        // Stores no more than the caller has room for and returns the number stored. The handles
        // are those of the tree, not HPROPSHEETPAGEs.
        size_t stored = std::min(pages.size(), static_cast<size_t>(lParam2));
        for (size_t i = 0; i < stored; ++i)
            handles[i] = pages[i]->handle();
        return static_cast<LONG_PTR>(stored);
    }
    case CPSFUNC_LOAD_CPSUI_STRINGW: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam1);
        // The low word is the buffer size in characters including the terminator, the high word
        // the string id.
        size_t room = LOWORD(lParam2);
        UINT id = HIWORD(lParam2);
        if (!buffer || room == 0)
            return 0;
        for (const StandardString& s : kStandardStrings) {
            if (s.id != id)
                continue;
            std::u16string_view text = s.text;
            // Long text is cut, not refused: seven characters into a buffer of 4 leave three and
            // the terminator, and the answer is 3.
            size_t n = std::min(text.size(), room - 1);
            std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
            buffer[n] = 0;
            return static_cast<LONG_PTR>(n);
        }
        // An unknown id still leaves a valid empty string in the buffer.
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    case CPSFUNC_SET_PSUIPAGE_TITLEW: {
        Node* page = lParam1 ? target() : nullptr;
        return page ? set_title(page, reinterpret_cast<LPCWSTR>(lParam2)) : 0;
    }
    case CPSFUNC_IGNORE_CPSUI_PSN_APPLY:
    case CPSFUNC_DO_APPLY_CPSUI:
        // No pages of the library's own (option trees) exist here to apply.
        return target() ? 1 : 0;
    default:
        // Icons, data blocks, option-tree pages and the ANSI forms.
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
}

// Ends a failed run: callbacks get DESTROY with FALSE, and pages still owned by nodes are freed.
LONG Session::fail(LONG error)
{
    if (root_)
        destroy(root_, FALSE);
    return error;
}

LONG Session::run(PFNPROPSHEETUI callback, LPARAM lParam, LPDWORD result)
{
    // The root keeps its info until the end: *result comes from it.
    Node* root = add_node(nullptr, true);
    // Set before INIT is sent, since the callback can already call back into the session and the
    // delete request compares with it.
    root_ = root;
    root->start_group(callback, lParam);
    LONG answer = show(lParam);
    // Filled in on failure too. By now the root node is gone, so the value comes from the copy
    // destroy made.
    if (result)
        *result = static_cast<DWORD>(root_result_);
    return answer;
}

// INIT, the header, the sheet, DESTROY; the result CommonPropertySheetUIW
// returns.
LONG Session::show(LPARAM lParam)
{
    Node* root = root_;
    if (root->call(PROPSHEETUI_REASON_INIT, lParam) <= 0) {
        // ERR_CPSUI_GETLASTERROR sends the caller to GetLastError, so a refusal that left no error
        // there is reported as cancelled.
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_CANCELLED);
        return fail(ERR_CPSUI_GETLASTERROR);
    }
    std::vector<Node*> pages;
    pages_of(root, pages);
    if (pages.empty())
        return fail(ERR_CPSUI_NO_PROPSHEETPAGE);
    // Exactly MAXPROPPAGES pages still pass.
    if (pages.size() > MAXPROPPAGES)
        return fail(ERR_CPSUI_TOO_MANY_PROPSHEETPAGES);

    // These are defaults that the top callback may overwrite; the code below reads the header as
    // the callback left it.
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.Flags = PSUIHDRF_PROPTITLE;
    header.hWndParent = owner_;
    if (root->call(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) <= 0) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_CANCELLED);
        return fail(ERR_CPSUI_GETLASTERROR);
    }

    std::u16string title;
    if (header.pTitle && IS_INTRESOURCE(header.pTitle)) {
        LPCWSTR text = nullptr;
        // With a size of 0 LoadStringW stores a pointer to the resource text itself. That text
        // isn't zero-terminated, so it is copied by length.
        int length = LoadStringW(header.hInst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(header.pTitle)),
                                 reinterpret_cast<LPWSTR>(&text), 0);
        if (length > 0 && text)
            title.assign(text, static_cast<size_t>(length));
    } else if (header.pTitle) {
        title = header.pTitle;
    }
    PROPSHEETHEADERW sheet{};
    sheet.dwSize = sizeof sheet;
    // An exact title gets neither the suffix nor the system's property-sheet wording, whatever the
    // other two flags say.
    if (!(header.Flags & PSUIHDRF_EXACT_PTITLE)) {
        if (header.Flags & PSUIHDRF_DEFTITLE)
            title += kDefaultSuffix;
        if (header.Flags & PSUIHDRF_PROPTITLE)
            sheet.dwFlags |= PSH_PROPTITLE;
    }
    if (header.Flags & PSUIHDRF_NOAPPLYNOW)
        sheet.dwFlags |= PSH_NOAPPLYNOW;
    // An icon handle wins over an icon id when both are given.
    if (header.Flags & PSUIHDRF_USEHICON) {
        sheet.dwFlags |= PSH_USEHICON;
        sheet.hIcon = header.hIcon;
    } else if (header.IconID) {
        sheet.dwFlags |= PSH_USEICONID;
        sheet.pszIcon = MAKEINTRESOURCEW(header.IconID);
    }
    sheet.hwndParent = header.hWndParent;
    sheet.hInstance = header.hInst;
    // The sheet header only points to title and handles, so both must outlive the call that shows
    // the sheet.
    sheet.pszCaption = title.c_str();
    std::vector<HPROPSHEETPAGE> handles;
    for (Node* page : pages) {
        handles.push_back(page->page);
        // The index counts from 0, so the third page gives 2. Without a chosen page nStartPage
        // stays 0 and the first page opens.
        if (page == start_)
            sheet.nStartPage = static_cast<UINT>(handles.size() - 1);
    }
    sheet.nPages = static_cast<UINT>(handles.size());
    sheet.phpage = handles.data();
    // The sheet takes the pages, whatever happens to it.
    for (Node* page : pages) {
        // Done before the call, so that callbacks running while the sheet is up see the pages as
        // the sheet's, and destroy doesn't free them.
        page->in_sheet = page->page;
        page->page = nullptr;
    }
    // Storing the window is what lets add_page, set_title, set_start and destroy act on the open
    // sheet.
    SheetOutcome outcome = show_property_sheet(sheet, [this](HWND window) { sheet_ = window; });
    sheet_ = nullptr;
    // These pages were the sheet's and aren't touched again. Pages it refused are still in `page`,
    // and destroy frees them.
    for (const auto& node : nodes_)
        node->in_sheet = nullptr;
    if (outcome.result < 0)
        return fail(ERR_CPSUI_GETLASTERROR);
    // Callbacks learn here whether the sheet ended with OK. This must come before the return, as
    // it also saves the result that run hands out.
    destroy(root_, outcome.ended_with_ok ? TRUE : FALSE);
    switch (outcome.result) {
    case ID_PSREBOOTSYSTEM:
        return CPSUI_REBOOTSYSTEM;
    case ID_PSRESTARTWINDOWS:
        return CPSUI_RESTARTWINDOWS;
    case 0:
        return CPSUI_CANCEL;
    // Negative results have left above and 0 is cancel, so this covers the remaining positive
    // ones.
    default:
        return CPSUI_OK;
    }
}

// The callbacks' way in. The handle alone leads to its session, so nested or parallel sheets don't
// need a current one. A dead handle gives -1 for CPSFUNC_SET_RESULT, where 0 would read as a
// count.
LONG_PTR CALLBACK com_prop_sheet(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2)
{
    Node* node = find_node(hComPropSheet);
    if (!node) {
        SetLastError(ERROR_INVALID_HANDLE);
        return Function == CPSFUNC_SET_RESULT ? -1 : 0;
    }
    return node->session->function(node, Function, lParam1, lParam2);
}

}  // namespace
}  // namespace vnx2::user

extern "C" LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                              LPDWORD pResult)
{
    // Refused before a session exists, so *pResult is left as it was.
    if (!pfnPropSheetUI) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    // Handles given out are good only for the length of this call, as the tree is gone when it
    // returns.
    vnx2::user::Session session(hWndOwner);
    return session.run(pfnPropSheetUI, lParam, pResult);
}
