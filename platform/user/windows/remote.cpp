// Windows of other processes: this process's side of the machine server's
// window directory, and the listener thread that takes deliveries.
#include "user/windows/remote.h"

#include "machine/client/connection.h"
#include "user/windows/message_queue.h"
#include "user/windows/user_state.h"

#include <cstring>
#include <string_view>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace vnx2::user::remote {

namespace {

// Outgoing calls register windows, query them and send messages through the machine server, while
// one detached listener thread per process waits for deliveries and feeds them to the local
// queues. A send that wants an answer is filed under an id in the shared state; the listener finds
// it by that id when the answer arrives and completes it on the sender's queue. Ending threads
// only leave their work in two lists, which the listener empties before each wait. One mutex
// guards this state and is not recursive, so helpers that lock it must be called without it.
constexpr uint32_t kPost = 0, kSend = 1;
constexpr uint32_t kEventMessage = 1, kEventAnswer = 2;
constexpr uint32_t kFirstServerHandle = 0x00100000;
constexpr size_t kCopyDataHead = 12;  // dwData (8) and cbData (4) ahead of the bytes

struct State {
    std::mutex mutex;
    uint32_t next = 0;
    uint32_t left = 0;
    bool no_server = false;
    pid_t listener_pid = 0;
    // Starts at 1 because deliver reads an id of 0 as "nothing registered".
    uint64_t next_send_id = 1;
    // Weak, so an entry whose sender has given up does not keep the message alive.
    std::unordered_map<uint64_t, std::weak_ptr<SentMessage>> waiting;
    // Left by ending threads for the listener.
    std::vector<HWND> unregister;
    std::vector<protocol::WindowReply::Args> answers;
};

State& state_of_process()
{
    // Not freed, because the detached listener may still use it while the process exits.
    static auto* s = new State;
    return *s;
}

// Taking the entry out under the lock means an answer completes its send once. An id that is no
// longer listed, such as one dropped by forget, is ignored. The sender's queue is called only
// after the mutex is released.
void complete_waiting(uint64_t send_id, LRESULT result)
{
    std::shared_ptr<SentMessage> sent;
    {
        auto& s = state_of_process();
        std::lock_guard lock(s.mutex);
        auto it = s.waiting.find(send_id);
        if (it == s.waiting.end())
            return;
        sent = it->second.lock();
        s.waiting.erase(it);
    }
    if (sent && sent->sender)
        sent->sender->complete(sent, result);
}

std::shared_ptr<MessageQueue> queue_of_window(HWND hwnd)
{
    auto lock = lock_user();
    Window* w = find_window(hwnd);
    return w ? w->queue : nullptr;
}

void take_post(const protocol::WindowListen::Reply& r)
{
    MSG msg{handle_of(r.hwnd), r.message, static_cast<WPARAM>(r.wparam), static_cast<LPARAM>(r.lparam),
            GetTickCount(), {0, 0}};
    // 0xFFFF is HWND_BROADCAST: each top-level window of this process gets its own post, carrying
    // its own handle.
    if (r.hwnd != 0xFFFF) {
        if (auto queue = queue_of_window(msg.hwnd))
            queue->post(msg);
        return;
    }
    std::vector<HWND> tops;
    {
        auto lock = lock_user();
        tops = state().top_levels;
    }
    for (HWND top : tops)
        if (auto queue = queue_of_window(top)) {
            msg.hwnd = top;
            queue->post(msg);
        }
}

// Only queues the message. The receiving thread answers later through remote_pid and remote_id, so
// the listener does not wait for a window procedure.
void take_send(protocol::WindowListen::Reply& r)
{
    HWND hwnd = handle_of(r.hwnd);
    auto queue = queue_of_window(hwnd);
    const bool needs_answer = r.kind == kSend;
    if (!queue) {
        // Without a window nobody else would answer, and the sender would go on waiting.
        if (needs_answer)
            answer(r.sender_pid, r.send_id, 0);
        return;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = r.message;
    sent->wparam = static_cast<WPARAM>(r.wparam);
    sent->lparam = static_cast<LPARAM>(r.lparam);
    sent->kind = needs_answer ? SendKind::Send : SendKind::Notify;
    sent->remote_pid = r.sender_pid;
    sent->remote_id = needs_answer ? r.send_id : 0;
    if (r.message == WM_COPYDATA && r.data.size() >= kCopyDataHead) {
        std::memcpy(&sent->copy_data.dwData, r.data.data(), 8);
        // The length comes from the bytes that arrived: 15 bytes of data leave 3 after the 12 byte
        // head, so cbData is 3. lpData and lparam point into the SentMessage itself, so they hold
        // only as long as it lives and its payload is not resized.
        sent->payload.assign(r.data.begin() + kCopyDataHead, r.data.end());
        sent->copy_data.cbData = static_cast<DWORD>(sent->payload.size());
        sent->copy_data.lpData = sent->payload.empty() ? nullptr : sent->payload.data();
        sent->lparam = reinterpret_cast<LPARAM>(&sent->copy_data);
    } else if (r.message == WM_WININICHANGE && r.data.size() >= sizeof(char16_t)) {
        sent->payload = std::move(r.data);
        // Must come before the pointer is taken, since growing the vector can move its bytes.
        sent->payload.resize(sent->payload.size() + sizeof(char16_t), 0);  // terminated whatever came
        sent->lparam = reinterpret_cast<LPARAM>(sent->payload.data());
    }
    // A queue refuses the message once its thread has ended; the sender then gets 0, as for a
    // missing window.
    if (!queue->deliver(sent) && needs_answer)
        answer(r.sender_pid, r.send_id, 0);
}

// Swaps the lists out and calls the server without the mutex. window_destroyed locks the same
// mutex through alone(), so calling it inside the block would deadlock.
void pass_on_deferred()
{
    std::vector<HWND> unregister;
    std::vector<protocol::WindowReply::Args> answers;
    {
        auto& s = state_of_process();
        std::lock_guard lock(s.mutex);
        unregister.swap(s.unregister);
        answers.swap(s.answers);
    }
    for (HWND hwnd : unregister)
        window_destroyed(hwnd);
    for (const auto& a : answers)
        machine::call<protocol::WindowReply>(a);
}

void listen_loop()
{
    for (;;) {
        pass_on_deferred();
        auto r = machine::call<protocol::WindowListen>({});
        if (r.status == machine::kServerUnavailable) {
            // The machine stopped; a later window starts a listener anew.
            auto& s = state_of_process();
            std::lock_guard lock(s.mutex);
            // With the pid cleared, the next ensure_listener starts a new thread.
            s.listener_pid = 0;
            return;
        }
        // Other failures just go round again, which also passes on deferred work.
        if (r.status != 0)
            continue;
        if (r.event == kEventAnswer)
            complete_waiting(r.send_id, static_cast<LRESULT>(r.result));
        else if (r.event == kEventMessage && r.kind == kPost)
            take_post(r);
        else if (r.event == kEventMessage)
            take_send(r);
    }
}

// One listener per process (a child made by fork starts its own).
void ensure_listener()
{
    auto& s = state_of_process();
    std::lock_guard lock(s.mutex);
    if (s.no_server || s.listener_pid == ::getpid())
        return;
    // Set under the mutex before the thread starts, so two callers at once cannot start two
    // listeners.
    s.listener_pid = ::getpid();
    std::thread(listen_loop).detach();
}

// Once a call found no machine server, this process works alone.
bool alone()
{
    auto& s = state_of_process();
    std::lock_guard lock(s.mutex);
    // Only next_handle sets this flag, and once set it stays set.
    return s.no_server;
}

}  // namespace

uint32_t next_handle()
{
    auto& s = state_of_process();
    std::lock_guard lock(s.mutex);
    if (s.left == 0) {
        if (s.no_server)
            return 0;
        // The mutex stays held during the call, so threads that run out together do not each fetch
        // a block.
        auto reply = machine::call<protocol::WindowHandles>({});
        if (reply.status != 0 || reply.count == 0) {
            // Only an unreachable server is remembered; after another failure or an empty block
            // the next call asks again.
            s.no_server = reply.status == machine::kServerUnavailable;
            return 0;
        }
        s.next = reply.first;
        s.left = reply.count;
    }
    uint32_t value = s.next;
    // Handles advance by 2 while left counts handles, so first = 100 and count = 3 give 100, 102
    // and 104.
    s.next += 2;
    --s.left;
    return value;
}

void window_created(HWND hwnd, DWORD thread_id, HWND parent, HWND owner, LONG_PTR id, DWORD style,
                    bool message_only, const std::u16string& class_name, const std::u16string& title)
{
    if (alone())
        return;
    // Started before the window is registered, so that messages for it already have a taker.
    ensure_listener();
    protocol::WindowRegister::Args a;
    a.hwnd = handle_value(hwnd);
    a.tid = thread_id;
    a.parent = handle_value(parent);
    a.owner = handle_value(owner);
    a.id = static_cast<uint32_t>(id);
    a.style = style;
    a.message_only = message_only;
    a.class_name = class_name;
    a.title = title;
    machine::call<protocol::WindowRegister>(a);
}

void window_changed(HWND hwnd, HWND owner, DWORD style, const std::u16string& title)
{
    if (alone())
        return;
    protocol::WindowUpdate::Args a;
    a.hwnd = handle_value(hwnd);
    a.owner = handle_value(owner);
    a.style = style;
    a.title = title;
    machine::call<protocol::WindowUpdate>(a);
}

void window_destroyed(HWND hwnd)
{
    if (alone())
        return;
    protocol::WindowUnregister::Args a;
    a.hwnd = handle_value(hwnd);
    machine::call<protocol::WindowUnregister>(a);
}

std::optional<WindowInfo> query(HWND hwnd)
{
    uint32_t value = handle_value(hwnd);
    // Lower values do not come from the server's blocks, so they are turned down without a call.
    if (value < kFirstServerHandle || alone())
        return std::nullopt;
    protocol::WindowQuery::Args a;
    a.hwnd = value;
    auto r = machine::call<protocol::WindowQuery>(a);
    // This process's own windows also count as not found; callers get only foreign ones.
    if (r.status != 0 || r.pid == static_cast<uint32_t>(::getpid()))
        return std::nullopt;
    return WindowInfo{hwnd,     r.pid,   r.tid,           handle_of(r.parent), handle_of(r.owner),
                      r.id,     r.style, r.message_only,  r.class_name,        r.title};
}

std::vector<WindowInfo> windows(bool message_only)
{
    std::vector<WindowInfo> out;
    if (alone())
        return out;
    protocol::WindowTopLevels::Args a;
    a.message_only = message_only;
    auto r = machine::call<protocol::WindowTopLevels>(a);
    if (r.status != 0)
        return out;
    const uint32_t me = static_cast<uint32_t>(::getpid());
    // The reply holds parallel arrays, so the shortest one sets the limit. Parent, owner, id and
    // style are left empty here; query fills them for a single window.
    for (size_t i = 0; i < r.windows.size() && i < r.pids.size() && i < r.tids.size() && i < r.class_names.size() &&
                       i < r.titles.size();
         ++i)
        if (r.pids[i] != me)
            out.push_back({handle_of(r.windows[i]), r.pids[i], r.tids[i], nullptr, nullptr, 0, 0, message_only,
                           r.class_names[i], r.titles[i]});
    return out;
}

std::vector<HWND> children(HWND parent)
{
    std::vector<HWND> out;
    if (alone())
        return out;
    protocol::WindowChildren::Args a;
    a.parent = handle_value(parent);
    auto r = machine::call<protocol::WindowChildren>(a);
    for (uint32_t h : r.windows)
        out.push_back(handle_of(h));
    return out;
}

bool deliver(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, uint32_t kind,
             const std::shared_ptr<SentMessage>& waiting)
{
    protocol::WindowSend::Args a;
    a.hwnd = handle_value(hwnd);
    a.message = msg;
    a.wparam = wparam;
    a.lparam = lparam;
    a.kind = kind;
    if (msg == WM_WININICHANGE && lparam) {
        // The section name travels as Windows marshals it: the string itself.
        std::u16string_view text(reinterpret_cast<const char16_t*>(lparam));
        a.lparam = 0;
        // The extra unit stays zero and ends the string: three characters take 8 bytes.
        a.data.resize((text.size() + 1) * sizeof(char16_t));
        std::memcpy(a.data.data(), text.data(), text.size() * sizeof(char16_t));
    } else if (msg == WM_COPYDATA) {
        // The receiver gets its own copy of the data, valid for the call.
        a.lparam = 0;
        if (const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam)) {
            // Five bytes of data make 17: dwData in 0 to 7, the size in 8 to 11, then the bytes. A
            // null lpData travels as size 0 whatever cbData says, and a null COPYDATASTRUCT sends
            // no data at all.
            a.data.resize(kCopyDataHead + (cds->lpData ? cds->cbData : 0));
            std::memcpy(a.data.data(), &cds->dwData, 8);
            DWORD size = cds->lpData ? cds->cbData : 0;
            std::memcpy(a.data.data() + 8, &size, 4);
            if (size)
                std::memcpy(a.data.data() + kCopyDataHead, cds->lpData, size);
        }
    }
    if (alone()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto& s = state_of_process();
    if (kind == kSend && waiting) {
        // Called before the lock is taken, because it locks the same mutex.
        ensure_listener();
        std::lock_guard lock(s.mutex);
        a.send_id = s.next_send_id++;
        // Registered before the message goes out, since the listener may receive the answer before
        // this call returns.
        s.waiting[a.send_id] = waiting;
    }
    auto reply = machine::call<protocol::WindowSend>(a);
    if (reply.status != 0) {
        // No answer will come for a refused send, so its entry is removed.
        if (a.send_id) {
            std::lock_guard lock(s.mutex);
            s.waiting.erase(a.send_id);
        }
        SetLastError(reply.status == machine::kServerUnavailable ? ERROR_INVALID_WINDOW_HANDLE : reply.status);
        return false;
    }
    return true;
}

void forget(const std::shared_ptr<SentMessage>& waiting)
{
    auto& s = state_of_process();
    std::lock_guard lock(s.mutex);
    // Searched by object because the caller does not know the id. An answer that still arrives
    // later finds no entry and is dropped.
    for (auto it = s.waiting.begin(); it != s.waiting.end(); ++it)
        if (it->second.lock() == waiting) {
            s.waiting.erase(it);
            return;
        }
}

void answer_later(uint32_t sender_pid, uint64_t send_id, LRESULT result)
{
    auto& s = state_of_process();
    std::lock_guard lock(s.mutex);
    s.answers.push_back({sender_pid, send_id, result});
}

void unregister_later(HWND hwnd)
{
    auto& s = state_of_process();
    std::lock_guard lock(s.mutex);
    // Makes no server call; the listener sends it on at its next round.
    s.unregister.push_back(hwnd);
}

void answer(uint32_t sender_pid, uint64_t send_id, LRESULT result)
{
    protocol::WindowReply::Args a;
    a.sender_pid = sender_pid;
    a.send_id = send_id;
    a.result = result;
    machine::call<protocol::WindowReply>(a);
}

}  // namespace vnx2::user::remote
