// The process's windows and classes. One lock guards them; it is never held
// while a window procedure, a hook or a wait runs.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vnx2::user {

class MessageQueue;

enum class ClassScope { Local, Global, System };

struct WindowClass {
    std::u16string name;    // as GetClassName reports it ("#32770" for integer atoms)
    std::u16string folded;  // the lookup key
    ATOM atom = 0;
    ClassScope scope = ClassScope::Local;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON small_icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCWSTR menu_name = nullptr;  // an integer resource, or points into menu_text
    std::u16string menu_text;
    int wnd_extra = 0;
    std::vector<BYTE> extra;  // cbClsExtra bytes
    int windows = 0;          // live windows of the class
};

enum class Life { Creating, Alive, Destroying, Dead };

// What a top-level window and its children drew: 32-bpp pixels, top-down.
struct PixelBuffer {
    std::vector<uint32_t> pixels;
    LONG width = 0;
    LONG height = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    DWORD thread_id = 0;
    std::shared_ptr<MessageQueue> queue;
    HWND parent = nullptr;  // null for top-level and message-only windows
    HWND owner = nullptr;
    std::vector<HWND> children;  // z-order, top first
    bool message_only = false;
    bool registered = false;  // in the machine's window directory
    Life life = Life::Creating;
    DWORD style = 0;
    DWORD ex_style = 0;
    LONG_PTR id = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR user_data = 0;
    std::vector<BYTE> extra;  // cbWndExtra bytes
    std::u16string text;
    RECT rect{};    // window rectangle in the parent's client coordinates
    RECT client{};  // client rectangle relative to the window's top-left corner
    std::map<std::u16string, HANDLE> props;
    HICON big_icon = nullptr;
    HICON small_icon = nullptr;
    // Painting: the bounding box of the update region.
    bool needs_paint = false;
    bool erase_pending = false;
    RECT update{};
    std::shared_ptr<PixelBuffer> surface;  // top-level windows only
};

struct UserState {
    std::recursive_mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> top_levels;       // z-order, top first
    std::vector<HWND> message_windows;  // children of HWND_MESSAGE
    std::shared_ptr<Window> desktop;
    HWND foreground = nullptr;
};

// The process's state; lives until the process ends (never destroyed, so
// that threads ending late still find it).
UserState& state();

using UserLock = std::unique_lock<std::recursive_mutex>;
inline UserLock lock_user() { return UserLock(state().lock); }

// With the lock held: the window of a handle (the desktop too), or null when
// the handle names no live window.
Window* find_window(HWND hwnd);
// The same, setting ERROR_INVALID_WINDOW_HANDLE when null.
Window* window_or_error(HWND hwnd);
// Whether a handle names a live window of this process (takes the lock).
bool is_local(HWND hwnd);

// Handles as 32-bit values.
inline uint32_t handle_value(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }
inline HWND handle_of(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }
HWND allocate_handle();

inline bool is_child(const Window& w) { return (w.style & WS_CHILD) && w.parent; }
// The siblings list the window is in (the parent's children, the top-level
// or the message-only list).
std::vector<HWND>& sibling_list(const Window& w);
// With the lock held: the window's own and its ancestors' WS_VISIBLE.
bool visible_chain(const Window& w);
// Screen coordinates of the window's client origin.
POINT client_origin(const Window& w);

// Calls the window procedure of a window of the calling thread.
LRESULT call_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Class lookup for CreateWindowEx (runs the class providers on a miss).
std::shared_ptr<WindowClass> find_class_for(LPCWSTR name, HINSTANCE instance);
// With the lock held, the class's window count changes.
void class_window_released(WindowClass& cls);

// Removes the windows of an ending thread without calling their procedures.
void drop_thread_windows(DWORD thread_id);

// The classic non-client frame of a style, as AdjustWindowRectEx adds it.
RECT frame_insets(DWORD style, DWORD ex_style);
// The client rectangle of a window rectangle, relative to its top-left corner.
RECT client_for(const RECT& window, DWORD style, DWORD ex_style);

// Focus, activation and capture bookkeeping when a window goes away.
void forget_window_state(HWND hwnd);

// Tells the machine's directory the window's owner, style and title (without the lock held).
void sync_directory(HWND hwnd);

// DefWindowProc's WM_MOVE / WM_SIZE after WM_WINDOWPOSCHANGED.
void window_pos_changed(HWND hwnd, const WINDOWPOS& pos);

// Painting bookkeeping.
// With the lock held: adds a client rectangle (null: all) to the update
// region; children too when `children` or the window lacks WS_CLIPCHILDREN.
void invalidate_window(Window& w, const RECT* rect, bool erase, bool children = false);
void purge_window_painting(Window& w);

}  // namespace vnx2::user
