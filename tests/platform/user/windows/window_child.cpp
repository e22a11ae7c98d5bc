// WCHILD.EXE: the other process of the window tests.
//
//   wchild window TITLE EVENT   makes a top-level window of class VnxRemote
//                               titled TITLE with a child "Ok" (id 5) of the
//                               same class, sets the named EVENT and runs its
//                               message loop until the window is closed.
//   wchild thread-window TITLE EVENT
//                               the same window made by a second thread, which
//                               sets EVENT, waits for the named event EVENT"Go"
//                               and ends; the process stays until terminated.
//
// The window answers:
//   WM_USER (sent)        wParam + lParam
//   WM_USER+1 (posted)    sends WM_USER+2 (lParam 77) to the window wParam names
//   WM_USER+4 (sent)      what the window wParam names answers to WM_USER+5, plus 1
//   WM_USER+6 (sent)      after sleeping lParam machine milliseconds
//   WM_USER+8 (sent)      shows the window without activating it
//   WM_COPYDATA           dwData plus the sum of the data's bytes
//   "Vnx2 Test Broadcast" posts WM_USER+3 to the window wParam names
//   WM_SETTINGCHANGE      the length of its section name, also posted as
//                         WM_USER+7's wParam to the first VnxRecording window
#include <windows.h>

#include <string>
#include <thread>

namespace {

UINT g_broadcast = 0;

LRESULT CALLBACK remote_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    auto other = reinterpret_cast<HWND>(wparam);
    if (msg == g_broadcast) {
        PostMessageW(other, WM_USER + 3, 0, 0);
        return 0;
    }
    switch (msg) {
    case WM_USER:
        return static_cast<LRESULT>(wparam) + lparam;
    case WM_USER + 1:
        SendMessageW(other, WM_USER + 2, 0, 77);
        return 0;
    case WM_USER + 4:
        return SendMessageW(other, WM_USER + 5, 0, 0) + 1;
    case WM_USER + 8:
        ShowWindow(hwnd, SW_SHOWNA);
        return 1;
    case WM_USER + 6:
        Sleep(static_cast<DWORD>(lparam));
        return 1;
    case WM_SETTINGCHANGE: {
        auto length = lparam ? std::u16string(reinterpret_cast<const char16_t*>(lparam)).size() : 0;
        PostMessageW(FindWindowW(u"VnxRecording", nullptr), WM_USER + 7, length, 0);
        return static_cast<LRESULT>(length);
    }
    case WM_COPYDATA: {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        LRESULT sum = static_cast<LRESULT>(cds->dwData);
        for (DWORD i = 0; i < cds->cbData; ++i)
            sum += static_cast<const BYTE*>(cds->lpData)[i];
        return sum;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

int run_window(const std::u16string& title, const std::u16string& event_name, bool loop = true)
{
    g_broadcast = RegisterWindowMessageW(u"Vnx2 Test Broadcast");
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = remote_proc;
    wc.lpszClassName = u"VnxRemote";
    if (!RegisterClassExW(&wc))
        return 3;
    HWND hwnd = CreateWindowExW(0, u"VnxRemote", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    if (!hwnd || !CreateWindowExW(0, u"VnxRemote", u"Ok", WS_CHILD | WS_VISIBLE, 5, 5, 40, 20, hwnd,
                                  reinterpret_cast<HMENU>(5), nullptr, nullptr))
        return 4;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
    if (!ready)
        return 5;
    SetEvent(ready);
    CloseHandle(ready);
    if (!loop) {
        HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (event_name + u"Go").c_str());
        if (go)
            WaitForSingleObject(go, INFINITE);
        return 0;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    if (argc == 4 && std::u16string(argv[1]) == u"window")
        return run_window(argv[2], argv[3]);
    if (argc == 4 && std::u16string(argv[1]) == u"thread-window") {
        std::thread([&] { run_window(argv[2], argv[3], false); }).join();
        Sleep(INFINITE);
    }
    return 100;
}
