// Windows of other processes of the machine, through the machine server's
// window directory: handle blocks, registration of this process's top-level
// and message-only windows, queries, and messages that travel between
// processes (a listener thread takes the deliveries meant for this process).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::user {

struct SentMessage;

namespace remote {

// The next window handle from this process's block; 0 when the machine
// server cannot be reached (the caller then uses a local counter).
uint32_t next_handle();

void window_created(HWND hwnd, DWORD thread_id, HWND parent, HWND owner, LONG_PTR id, DWORD style,
                    bool message_only, const std::u16string& class_name, const std::u16string& title);
void window_changed(HWND hwnd, HWND owner, DWORD style, const std::u16string& title);
void window_destroyed(HWND hwnd);

struct WindowInfo {
    HWND hwnd = nullptr;
    DWORD pid = 0;
    DWORD tid = 0;
    HWND parent = nullptr;
    HWND owner = nullptr;
    LONG_PTR id = 0;
    DWORD style = 0;
    bool message_only = false;
    std::u16string class_name;
    std::u16string title;
};

// A window of another process, or nothing.
std::optional<WindowInfo> query(HWND hwnd);
// The top-level (or message-only) windows of other processes, newest first.
std::vector<WindowInfo> windows(bool message_only);
// The children of another process's window, in creation order.
std::vector<HWND> children(HWND parent);

// Queues a message for a window of another process (kind: 0 post, 1 send,
// 2 notify; hwnd HWND_BROADCAST posts to every other process). A send
// registers `waiting` so the answer completes it. WM_COPYDATA's data and
// WM_SETTINGCHANGE's string travel as copies. False with the last error set.
bool deliver(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, uint32_t kind,
             const std::shared_ptr<SentMessage>& waiting = nullptr);
// Forgets a send that stopped waiting (time-out).
void forget(const std::shared_ptr<SentMessage>& waiting);
// Answers a message another process sent.
void answer(uint32_t sender_pid, uint64_t send_id, LRESULT result);

// The same for an ending thread, which may no longer call the server: the
// listener thread passes them on within a second.
void answer_later(uint32_t sender_pid, uint64_t send_id, LRESULT result);
void unregister_later(HWND hwnd);

}  // namespace remote
}  // namespace vnx2::user
