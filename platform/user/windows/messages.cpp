// Sending and posting messages, reading the queue (with WM_QUIT, WM_PAINT and
// WM_TIMER made when the queue is read), dispatching, and the waits that
// keep handling messages sent from other threads.
#include "user/windows/message_queue.h"
#include "user/windows/remote.h"
#include "user/windows/user_state.h"

#include "kernel/clock.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace vnx2::user {

namespace {

// Delivers messages to windows and threads, and builds the queue reads and waits on top of that. A
// send resolves its target, then calls the window directly on its own thread, queues a record for
// another thread, or goes through the machine server to another process. Reads go through look,
// which handles sent messages before choosing one to return. Waits sample the queue's change
// counter before looking, so nothing that arrives in between is slept through. The user lock
// guards windows and the queue mutex guards queues; code here releases one before taking the
// other.
constexpr DWORD kErrorMessageSyncOnly = ERROR_MESSAGE_SYNC_ONLY;

// Messages below WM_USER whose parameters are pointers: they cannot wait in
// a queue for later.
bool carries_pointers(UINT msg)
{
    // WM_COPYDATA is listed, so it can be neither posted nor sent as a notification or with a
    // callback; send_to_process makes the one exception, for a waiting send.
    switch (msg) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_NCCALCSIZE:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_GETMINMAXINFO:
    case WM_COPYDATA:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_HELP:
        return true;
    default:
        return false;
    }
}

struct Target {
    HWND hwnd = nullptr;
    std::shared_ptr<MessageQueue> queue;  // null for the desktop and other processes' windows
    bool same_thread = false;
    bool other_process = false;
};

std::optional<Target> resolve(HWND hwnd)
{
    Target t;
    t.hwnd = hwnd;
    {
        auto lock = lock_user();
        if (Window* w = find_window(hwnd)) {
            // The shared pointer is copied under the user lock, so the queue outlives the lookup
            // even if the window or its thread goes away. A later deliver or post to a closed
            // queue then simply fails.
            t.queue = w->queue;
            t.same_thread = w->thread_id == GetCurrentThreadId();
            return t;
        }
    }
    // Reached when the handle is unknown in this process; the server is asked with the user lock
    // already released.
    if (!remote::query(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    t.other_process = true;
    return t;
}

// Every top-level window of the machine: this process's, then the others'.
std::vector<HWND> broadcast_targets()
{
    std::vector<HWND> targets;
    {
        auto lock = lock_user();
        // Copied so that no lock is held while the caller sends, since window procedures may
        // create or destroy windows.
        targets = state().top_levels;
    }
    for (const auto& w : remote::windows(false))
        targets.push_back(w.hwnd);
    return targets;
}

// Delivery kinds passed to the server: 1 for a send that is answered, 2 for a notification. Posts
// pass 0 directly, and callback sends are refused before they get here.
uint32_t remote_kind(SendKind kind) { return kind == SendKind::Notify ? 2 : 1; }

// Waits for the answer to a message this thread sent, handling messages other
// threads send to it meanwhile (unless SMTO_BLOCK); false on time-out.
bool wait_for_reply(const std::shared_ptr<SentMessage>& sent, UINT flags, uint64_t deadline)
{
    ThreadState& ts = thread_state();
    MessageQueue& me = *sent->sender;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(me.mutex);
            if (sent->replied)
                return true;
            // Sampled before incoming messages are handled. If the answer or another message
            // arrives after this point, the counter differs and wait_for_change returns at once.
            seen = me.changes;
        }
        // Handling incoming messages here lets two threads send to each other without deadlock. It
        // must run without the queue lock, which handle_one_sent takes itself and which the window
        // procedure may need.
        if (!(flags & SMTO_BLOCK) && handle_one_sent(ts))
            continue;
        std::unique_lock lock(me.mutex);
        // The answer is tested before the deadline, so one that arrived just in time is not
        // reported as a time-out.
        if (sent->replied)
            return true;
        if (deadline && kernel::machine_milliseconds() >= deadline)
            return false;
        wait_for_change(me, lock, seen, deadline);
    }
}

// To a window of another process: the message travels through the machine
// server; a send waits here, handling what is sent to this thread meanwhile.
// Pointers do not travel, except WM_COPYDATA's data, which is copied.
bool send_to_process(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, SendKind kind, UINT flags, DWORD timeout,
                     LRESULT* result)
{
    if (msg != WM_COPYDATA && carries_pointers(msg)) {
        SetLastError(kErrorMessageSyncOnly);
        return false;
    }
    // A callback is an address in this process and its answer would arrive with nobody waiting, so
    // this kind is refused across processes.
    if (kind == SendKind::Callback) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::shared_ptr<SentMessage> sent;
    // Only a waiting send needs a record to receive the result. For a notification sent stays
    // null, and the function returns as soon as the message is delivered.
    if (kind == SendKind::Send) {
        sent = std::make_shared<SentMessage>();
        sent->hwnd = hwnd;
        sent->message = msg;
        sent->sender = current_queue();
    }
    if (!remote::deliver(hwnd, msg, wparam, lparam, remote_kind(kind), sent))
        return false;
    if (!sent)
        return true;
    if (wait_for_reply(sent, flags, timeout == INFINITE ? 0 : machine_deadline(timeout))) {
        std::lock_guard lock(sent->sender->mutex);
        *result = sent->result;
        return true;
    }
    // The wait has ended, so the server side is told to drop this record.
    remote::forget(sent);
    SetLastError(ERROR_TIMEOUT);
    return false;
}

// One message to one window; false with the last error set when it failed
// or timed out.
bool send_one(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, SendKind kind, UINT flags, DWORD timeout,
              LRESULT* result, SENDASYNCPROC callback = nullptr, ULONG_PTR data = 0)
{
    *result = 0;
    auto target = resolve(hwnd);
    if (!target)
        return false;
    if (target->other_process)
        return send_to_process(hwnd, msg, wparam, lparam, kind, flags, timeout, result);
    if (!target->queue)
        return true;  // the desktop answers nothing
    // Same-thread sends bypass the queue: the procedure runs before the function returns, whatever
    // the kind, and flags and timeout play no part. A callback is also called right away.
    if (target->same_thread) {
        *result = call_window(hwnd, msg, wparam, lparam);
        if (kind == SendKind::Callback && callback)
            callback(hwnd, msg, data, *result);
        return true;
    }
    // Pointer parameters are fine for a plain send, because the sender stays in the wait while the
    // receiver reads them. The other kinds return at once, when the memory pointed to may already
    // be gone.
    if (kind != SendKind::Send && carries_pointers(msg)) {
        SetLastError(kErrorMessageSyncOnly);
        return false;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = msg;
    sent->wparam = wparam;
    sent->lparam = lparam;
    sent->kind = kind;
    sent->callback = callback;
    sent->callback_data = data;
    // A notification has no sender, so neither answer_sent nor close tries to answer it.
    if (kind != SendKind::Notify)
        sent->sender = current_queue();
    if (!target->queue->deliver(sent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (kind != SendKind::Send)
        return true;
    if (wait_for_reply(sent, flags, timeout == INFINITE ? 0 : machine_deadline(timeout))) {
        // The result is written by complete under the sender's queue lock, so it is read under the
        // same lock.
        std::lock_guard lock(sent->sender->mutex);
        *result = sent->result;
        return true;
    }
    // Keeps a message nobody waits for from being handled later. If the receiver has already taken
    // it, withdraw finds nothing and the late answer is stored in a record that no one reads.
    target->queue->withdraw(sent);
    SetLastError(ERROR_TIMEOUT);
    return false;
}

bool send_any(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, SendKind kind, UINT flags, DWORD timeout,
              LRESULT* result, SENDASYNCPROC callback = nullptr, ULONG_PTR data = 0)
{
    if (hwnd != HWND_BROADCAST)
        return send_one(hwnd, msg, wparam, lparam, kind, flags, timeout, result, callback, data);
    // Each window gets the full timeout on its own: three windows that do not answer within 1000
    // ms can hold the caller for about 3000 ms. Single failures are dropped and the broadcast
    // reports success with result 0.
    for (HWND top : broadcast_targets()) {
        LRESULT ignored;
        send_one(top, msg, wparam, lparam, kind, flags, timeout, &ignored, callback, data);
    }
    *result = 0;
    return true;
}

bool post_to(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    auto target = resolve(hwnd);
    if (!target)
        return false;
    if (target->other_process)
        return remote::deliver(hwnd, msg, wparam, lparam, 0);
    // A window without a queue, such as the desktop, accepts the post and discards it.
    if (!target->queue)
        return true;
    MSG m{hwnd, msg, wparam, lparam, GetTickCount(), {0, 0}};
    if (!target->queue->post(m)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// What GetMessage / PeekMessage accept.
struct Filter {
    bool thread_only = false;
    bool any_window = true;
    std::vector<HWND> windows;
    UINT min = 0;
    UINT max = 0;

    // Both bounds 0 means no filtering; otherwise the range is inclusive. With min 5 and max 0
    // nothing passes, because only the pair of zeros is special.
    bool message(UINT m) const { return (min == 0 && max == 0) || (m >= min && m <= max); }
    bool window(HWND h) const
    {
        if (thread_only)
            return h == nullptr;
        if (any_window)
            return true;
        return std::find(windows.begin(), windows.end(), h) != windows.end();
    }
};

// Needs the user lock held, as it walks the window table. Children whose handles no longer resolve
// are skipped.
void add_tree(const Window& w, std::vector<HWND>& out)
{
    out.push_back(w.handle);
    for (HWND child : w.children)
        if (Window* c = find_window(child))
            add_tree(*c, out);
}

std::optional<Filter> make_filter(HWND hwnd, UINT min, UINT max)
{
    Filter f;
    f.min = min;
    f.max = max;
    // The handle value -1 asks for thread messages, those with a null hwnd. A null handle leaves
    // any_window set and takes both window and thread messages.
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        f.thread_only = true;
    } else if (hwnd) {
        auto lock = lock_user();
        Window* w = window_or_error(hwnd);
        if (!w)
            return std::nullopt;
        f.any_window = false;
        // The window and its descendants are listed once, so later matching needs no user lock and
        // can run under the queue mutex.
        add_tree(*w, f.windows);
    }
    return f;
}

// With the user lock held: a window of the thread that waits for WM_PAINT.
HWND window_to_paint(DWORD thread_id, const Filter* filter)
{
    HWND best = nullptr;
    int best_depth = 0;
    for (const auto& [value, w] : state().windows) {
        if (w->thread_id != thread_id || !w->needs_paint || w->life == Life::Dead)
            continue;
        if (filter && !filter->window(w->handle))
            continue;
        if (!visible_chain(*w))
            continue;
        int depth = 0;
        for (Window* at = w.get(); at->parent; at = find_window(at->parent))
            ++depth;
        // Parents come before children, and among equals the lowest handle wins, which makes the
        // choice independent of the map's order. A window at depth 0 with handle 40 beats one at
        // depth 1 with handle 12; at equal depth 12 would win.
        if (!best || depth < best_depth || (depth == best_depth && handle_value(w->handle) < handle_value(best))) {
            best = w->handle;
            best_depth = depth;
        }
    }
    return best;
}

bool timer_due(const MessageQueue& q, uint64_t now)
{
    for (const auto& t : q.timers)
        if (t.due <= now)
            return true;
    return false;
}

// One look at the queue in Windows' order: sent messages (handled), posted
// messages, the quit flag, WM_PAINT, WM_TIMER.
bool look(MSG* out, const Filter& filter, UINT remove)
{
    ThreadState& ts = thread_state();
    auto queue = current_queue();
    // Callbacks and sent messages run before any lock is taken and even on a peek without
    // PM_REMOVE, so a plain peek can call window procedures.
    run_answered_callbacks(ts);
    while (handle_one_sent(ts)) {
    }
    const bool removing = (remove & PM_REMOVE) != 0;
    {
        std::lock_guard lock(queue->mutex);
        // The owner is looking now, so what has arrived so far no longer counts as new for
        // WaitMessage, GetQueueStatus or the message waits.
        queue->new_bits = 0;
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            if (!filter.window(it->hwnd) || !filter.message(it->message))
                continue;
            *out = *it;
            // Erasing invalidates the iterator; the return just below keeps the loop from using it
            // again.
            if (removing)
                queue->posted.erase(it);
            ts.message_time = out->time;
            return true;
        }
        // Reached when no posted message matched. The filter is not applied to WM_QUIT, so a read
        // restricted to some window or range still gets it; removing clears the flag, and it is
        // reported once per post_quit.
        if (queue->quit) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0, GetTickCount(), {0, 0}};
            if (removing)
                queue->quit = false;
            ts.message_time = out->time;
            return true;
        }
    }
    // WM_PAINT is made from the window's state, not stored. Reading it, even with PM_REMOVE,
    // leaves needs_paint as it was, so it comes back until that flag is cleared.
    if (filter.message(WM_PAINT)) {
        auto lock = lock_user();
        if (HWND hwnd = window_to_paint(queue->thread_id(), &filter)) {
            *out = MSG{hwnd, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
            ts.message_time = out->time;
            return true;
        }
    }
    if (filter.message(WM_TIMER)) {
        std::lock_guard lock(queue->mutex);
        uint64_t now = kernel::machine_milliseconds();
        for (auto& t : queue->timers) {
            if (t.due > now || !filter.window(t.hwnd))
                continue;
            *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {0, 0}};
            // The next period counts from the read, so missed periods merge into one message. With
            // elapse 100 and due 1000, a read at 1350 gives one WM_TIMER and sets due to 1450.
            // Without PM_REMOVE the timer stays due.
            if (removing)
                t.due = now + t.elapse;
            ts.message_time = out->time;
            return true;
        }
    }
    return false;
}

// The earliest due time of the timers a filter takes (0: none).
uint64_t next_due_for(const MessageQueue& q, const Filter& filter)
{
    // Timers the filter rejects must not set the deadline: once due, they would make
    // wait_for_change return at once while look had nothing to return, and GetMessageW would spin.
    if (!filter.message(WM_TIMER))
        return 0;
    uint64_t due = 0;
    for (const auto& t : q.timers)
        if (filter.window(t.hwnd) && (due == 0 || t.due < due))
            due = t.due;
    return due;
}

// What is in the queue at this moment, seen before or not. Needs the queue mutex held; paint is
// passed in because finding it takes the user lock.
DWORD current_bits(MessageQueue& q, bool paint)
{
    DWORD bits = 0;
    if (!q.posted.empty() || q.quit)
        bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q.incoming.empty())
        bits |= QS_SENDMESSAGE;
    if (timer_due(q, kernel::machine_milliseconds()))
        bits |= QS_TIMER;
    if (paint)
        bits |= QS_PAINT;
    return bits;
}

bool paint_pending(DWORD thread_id)
{
    auto lock = lock_user();
    return window_to_paint(thread_id, nullptr) != nullptr;
}

// Maps a virtual key to the character of the unshifted key, or 0 when it produces none. Shift and
// Caps Lock are not consulted, so 'A' gives 'a' and VK_NUMPAD3 gives '3'.
WCHAR char_for_key(WPARAM vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<WCHAR>(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9')
        return static_cast<WCHAR>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<WCHAR>(u'0' + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_1: return u';';
    case VK_OEM_PLUS: return u'=';
    case VK_OEM_COMMA: return u',';
    case VK_OEM_MINUS: return u'-';
    case VK_OEM_PERIOD: return u'.';
    case VK_OEM_2: return u'/';
    case VK_OEM_3: return u'`';
    case VK_OEM_4: return u'[';
    case VK_OEM_5: return u'\\';
    case VK_OEM_6: return u']';
    case VK_OEM_7: return u'\'';
    default: return 0;
    }
}

UINT_PTR next_thread_timer_id()
{
    // One counter serves all threads, hence atomic; generated ids differ between threads too.
    static std::atomic<UINT_PTR> next{0x7FFE0001};
    return next++;
}

}  // namespace

// Must run while the window can still be found, since its queue is reached through it; for an
// unknown handle nothing is removed.
void drop_window_timers(HWND hwnd)
{
    std::shared_ptr<MessageQueue> queue;
    {
        auto lock = lock_user();
        if (Window* w = find_window(hwnd))
            queue = w->queue;
    }
    if (!queue)
        return;
    std::lock_guard lock(queue->mutex);
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
}

}  // namespace vnx2::user

using namespace vnx2::user;
namespace kernel = vnx2::kernel;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Left unset here because send_any stores 0 before anything can fail, so a failed send returns
    // 0.
    LRESULT result;
    send_any(hWnd, Msg, wParam, lParam, SendKind::Send, SMTO_NORMAL, INFINITE, &result);
    return result;
}

LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                   PDWORD_PTR lpdwResult)
{
    LRESULT result;
    bool ok = send_any(hWnd, Msg, wParam, lParam, SendKind::Send, fuFlags, uTimeout, &result);
    if (lpdwResult)
        *lpdwResult = ok ? static_cast<DWORD_PTR>(result) : 0;
    return ok ? TRUE : 0;
}

BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result;
    return send_any(hWnd, Msg, wParam, lParam, SendKind::Notify, SMTO_NORMAL, INFINITE, &result);
}

BOOL WINAPI SendMessageCallbackW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, SENDASYNCPROC lpResultCallBack,
                                 ULONG_PTR dwData)
{
    LRESULT result;
    // For a window of another thread this returns after delivery. The callback runs later on this
    // thread, when it next reads its queue or enters one of the message waits.
    return send_any(hWnd, Msg, wParam, lParam, SendKind::Callback, SMTO_NORMAL, INFINITE, &result,
                    lpResultCallBack, dwData);
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (carries_pointers(Msg)) {
        SetLastError(kErrorMessageSyncOnly);
        return FALSE;
    }
    if (!hWnd)
        return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
    if (hWnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            auto lock = lock_user();
            tops = state().top_levels;
        }
        // Windows of this process get the message one by one, and a single broadcast delivery
        // covers the other processes. The outcomes are not collected, so the call succeeds even if
        // some queue has closed.
        for (HWND top : tops)
            post_to(top, Msg, wParam, lParam);
        remote::deliver(HWND_BROADCAST, Msg, wParam, lParam, 0);
        return TRUE;
    }
    return post_to(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (carries_pointers(Msg)) {
        SetLastError(kErrorMessageSyncOnly);
        return FALSE;
    }
    // The caller's own queue is created if needed, but another thread must already have one;
    // otherwise the post fails with ERROR_INVALID_THREAD_ID.
    auto queue = idThread == GetCurrentThreadId() ? current_queue() : queue_of_thread(idThread);
    MSG m{nullptr, Msg, wParam, lParam, GetTickCount(), {0, 0}};
    if (!queue || !queue->post(m)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

VOID WINAPI PostQuitMessage(int nExitCode)
{
    current_queue()->post_quit(nExitCode);
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto filter = make_filter(hWnd, wMsgFilterMin, wMsgFilterMax);
    if (!filter)
        return -1;
    auto queue = current_queue();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(queue->mutex);
            // Sampled before look. A message posted after look has scanned the queue but before
            // the wait begins changes the counter, so the wait ends at once and the loop looks
            // again.
            seen = queue->changes;
        }
        if (look(lpMsg, *filter, PM_REMOVE))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        std::unique_lock lock(queue->mutex);
        // The deadline is the next timer this filter accepts; when it passes, the loop runs again
        // and look makes the WM_TIMER.
        wait_for_change(*queue, lock, seen, next_due_for(*queue, *filter));
    }
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto filter = make_filter(hWnd, wMsgFilterMin, wMsgFilterMax);
    if (!filter)
        return FALSE;
    // A single look with no wait for new messages. PM_REMOVE is the one flag that look examines.
    return look(lpMsg, *filter, wRemoveMsg) ? TRUE : FALSE;
}

BOOL WINAPI WaitMessage(void)
{
    ThreadState& ts = thread_state();
    auto queue = current_queue();
    for (;;) {
        run_answered_callbacks(ts);
        while (handle_one_sent(ts)) {
        }
        std::unique_lock lock(queue->mutex);
        // Only messages not yet seen end the wait: look clears new_bits, so one peeked at and left
        // in the queue does not count. QS_SENDMESSAGE is left out because sent messages are
        // handled here, not returned to the caller.
        if ((queue->new_bits & ~QS_SENDMESSAGE) || queue->quit ||
            timer_due(*queue, kernel::machine_milliseconds()))
            return TRUE;
        // Something may have arrived after the loop above and before the lock. The wait below
        // samples the counter only now, so without this test it would sleep on work that is
        // already queued.
        if (!queue->incoming.empty() || !queue->answered_callbacks.empty())
            continue;
        wait_for_change(*queue, lock, queue->changes, next_timer_due(*queue));
    }
}

DWORD WINAPI GetQueueStatus(UINT flags)
{
    auto queue = current_queue();
    // Found before the queue lock is taken, since it needs the user lock.
    bool paint = paint_pending(queue->thread_id());
    std::lock_guard lock(queue->mutex);
    DWORD now = current_bits(*queue, paint) & flags;
    // The low word holds what is new and still present, the high word what is present. For one
    // unseen posted message and flags QS_POSTMESSAGE the first call gives 0x00080008 and the next
    // 0x00080000, as the new bit is cleared.
    DWORD added = queue->new_bits & now;
    queue->new_bits &= ~flags;
    return MAKELONG(added, now);
}

BOOL WINAPI GetInputState(void)
{
    return FALSE;
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags)
{
    // One of the MAXIMUM_WAIT_OBJECTS slots is kept for the queue's event, so a caller may pass at
    // most one fewer.
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    ThreadState& ts = thread_state();
    auto queue = current_queue();
    const uint64_t deadline = machine_deadline(dwMilliseconds);
    const bool wait_all = (dwFlags & MWMO_WAITALL) != 0;
    std::vector<HANDLE> handles(pHandles, pHandles + nCount);
    if (nCount && !wait_all) {
        std::lock_guard lock(queue->mutex);
        // Created once per queue and auto-reset: a satisfied wait consumes the signal. It goes
        // last in the list, so the caller's handles keep their indexes.
        if (!queue->wake_event)
            queue->wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!queue->wake_event)
            return WAIT_FAILED;
        handles.push_back(queue->wake_event);
    }
    for (;;) {
        run_answered_callbacks(ts);
        while (handle_one_sent(ts)) {
        }
        bool paint = (dwWakeMask & QS_PAINT) && paint_pending(queue->thread_id());
        uint64_t seen, local_deadline;
        {
            std::lock_guard lock(queue->mutex);
            // Normally only arrivals since the last look count. MWMO_INPUTAVAILABLE adds what is
            // already in the queue, such as a message peeked at but not removed.
            DWORD bits = queue->new_bits;
            if (dwFlags & MWMO_INPUTAVAILABLE)
                bits |= current_bits(*queue, paint);
            // A timer falling due sets no bit in new_bits, so it is checked against the clock on
            // each pass.
            if (timer_due(*queue, kernel::machine_milliseconds()))
                bits |= QS_TIMER;
            if (bits & dwWakeMask) {
                // Consumes the reported bits, so the next call waits for something new; bits
                // outside the mask stay for other callers.
                queue->new_bits &= ~dwWakeMask;
                return WAIT_OBJECT_0 + nCount;
            }
            seen = queue->changes;
            local_deadline = deadline;
            uint64_t due = (dwWakeMask & QS_TIMER) ? next_timer_due(*queue) : 0;
            // Wakes at whichever comes first. With a deadline of 5000 and a timer due at 3200, the
            // pass after 3200 finds the timer; the caller's own deadline is kept separately for
            // the time-out test.
            if (due && (!local_deadline || due < local_deadline))
                local_deadline = due;
        }
        const uint64_t now = kernel::machine_milliseconds();
        if (deadline && now >= deadline) {
            if (nCount == 0)
                return WAIT_TIMEOUT;
            // A last poll without waiting, so an object already signalled wins over the time-out.
            // A call with dwMilliseconds 0 depends on this to test the handles at all.
            DWORD r = WaitForMultipleObjects(nCount, pHandles, wait_all, 0);
            return r == WAIT_OBJECT_0 + nCount ? WAIT_TIMEOUT : r;
        }
        if (nCount == 0) {
            std::unique_lock lock(queue->mutex);
            // With no handles there is nothing to ask the server about, so the wait stays on the
            // queue's condition variable.
            wait_for_change(*queue, lock, seen, local_deadline);
            continue;
        }
        DWORD slice = local_deadline ? static_cast<DWORD>(std::min<uint64_t>(local_deadline - now, INFINITE - 1))
                                     : INFINITE;
        if (wait_all) {
            // The queue's event cannot join an all-objects wait: look at the
            // queue every 20 ms of host time.
            DWORD poll = static_cast<DWORD>(std::max(1.0, 20 * kernel::time_scale()));
            DWORD r = WaitForMultipleObjects(nCount, pHandles, TRUE, std::min(slice, poll));
            // A time-out here only ends one slice; the real deadline is judged at the top of the
            // loop.
            if (r != WAIT_TIMEOUT)
                return r;
            continue;
        }
        {
            std::lock_guard lock(queue->mutex);
            // Comparing the counter and setting the flag under one lock leaves no gap: a producer
            // either came earlier and is noticed here, or comes later, sees waiting_in_server and
            // sets the event.
            if (queue->changes != seen)
                continue;
            queue->waiting_in_server = true;
        }
        DWORD r = WaitForMultipleObjects(nCount + 1, handles.data(), FALSE, slice);
        {
            std::lock_guard lock(queue->mutex);
            queue->waiting_in_server = false;
        }
        // Returns for failures and for the caller's own handles, signalled or abandoned. With
        // nCount 2, indexes 0 and 1 return, while index 2, the queue's event, and time-outs go
        // round to look at the queue again.
        if (r == WAIT_FAILED || r < WAIT_OBJECT_0 + nCount ||
            (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + nCount))
            return r;
    }
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask)
{
    // MWMO_INPUTAVAILABLE is not passed, so messages already seen do not end this wait.
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        auto timer_proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        auto queue = current_queue();
        bool known;
        {
            std::lock_guard lock(queue->mutex);
            // The procedure address travels in the message, so it is called only if this thread
            // still has a timer with the same window, id and procedure. A timer killed between
            // reading and dispatching is therefore not run.
            known = std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
                return t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam && t.proc == timer_proc;
            });
        }
        // Called after the lock is released, because the procedure may call SetTimer or KillTimer,
        // which take it again.
        if (known)
            timer_proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    if (!lpMsg->hwnd)
        return 0;
    {
        auto lock = lock_user();
        Window* w = window_or_error(lpMsg->hwnd);
        if (!w)
            return 0;
        // A window procedure runs on the thread that owns the window, so a message for another
        // thread's window is refused. The user lock is released before the call below.
        if (w->thread_id != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return call_window(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg)
        return FALSE;
    UINT msg = lpMsg->message;
    if (msg != WM_KEYDOWN && msg != WM_KEYUP && msg != WM_SYSKEYDOWN && msg != WM_SYSKEYUP)
        return FALSE;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        if (WCHAR ch = char_for_key(lpMsg->wParam)) {
            MSG out{lpMsg->hwnd, msg == WM_KEYDOWN ? WM_CHAR : static_cast<UINT>(WM_SYSCHAR), ch, lpMsg->lParam,
                    GetTickCount(), {0, 0}};
            std::shared_ptr<MessageQueue> queue = current_queue();
            if (lpMsg->hwnd)
                if (auto target = resolve(lpMsg->hwnd); target && target->queue)
                    queue = target->queue;
            // Put at the front so the character is read before messages that were already waiting
            // behind the key press.
            queue->post(out, true);
        }
    }
    // Any key message returns TRUE, including key releases and keys that produce no character.
    return TRUE;
}

BOOL WINAPI InSendMessage(void)
{
    // Set by handle_one_sent while it runs a procedure. A same-thread send does not set it, so
    // within such a send it still describes the outer cross-thread message, if there is one.
    return thread_state().handling != nullptr;
}

DWORD WINAPI InSendMessageEx(LPVOID)
{
    ThreadState& ts = thread_state();
    if (!ts.handling)
        return ISMEX_NOSEND;
    DWORD kind = ts.handling->kind == SendKind::Send     ? ISMEX_SEND
                 : ts.handling->kind == SendKind::Notify ? ISMEX_NOTIFY
                                                         : ISMEX_CALLBACK;
    if (ts.handling_replied)
        kind |= ISMEX_REPLIED;
    return kind;
}

BOOL WINAPI ReplyMessage(LRESULT lResult)
{
    ThreadState& ts = thread_state();
    if (!ts.handling)
        return FALSE;
    // Releases the sender before the procedure has finished. The procedure's own result, passed on
    // later by handle_one_sent, then has no effect, and further calls here do not answer again.
    if (!ts.handling_replied)
        answer_sent(ts.handling, lResult);
    ts.handling_replied = true;
    return TRUE;
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!lpPrevWndFunc)
        return 0;
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

DWORD WINAPI GetMessageTime(void)
{
    // The time of the last message look returned, including one that was only peeked at.
    return thread_state().message_time;
}

DWORD WINAPI GetMessagePos(void)
{
    // Agrees with the {0, 0} point in the messages built here.
    return 0;
}

SHORT WINAPI GetKeyState(int)
{
    // Reports the key as up and untoggled.
    return 0;
}

SHORT WINAPI GetAsyncKeyState(int)
{
    return 0;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    // A request for 1 ms becomes USER_TIMER_MINIMUM, 10 ms. The lower bound also keeps due above
    // 0, the value that means no timer.
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::shared_ptr<MessageQueue> queue;
    if (hWnd) {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return 0;
        // Only the window's own thread may set its timers, so the queue changed below is the
        // caller's.
        if (w->thread_id != GetCurrentThreadId() || !w->queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        queue = w->queue;
    } else {
        queue = current_queue();
    }
    UINT_PTR id;
    {
        std::lock_guard lock(queue->mutex);
        auto& timers = queue->timers;
        auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) {
            // Setting an existing timer again replaces it. A thread timer with id 0 matches
            // nothing and always becomes a new one.
            return t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent);
        });
        // Window timers keep the caller's id. A thread timer keeps it only when replacing: id 7
        // with no such timer gets a generated id, which the caller must use from then on.
        id = hWnd || it != timers.end() ? nIDEvent : next_thread_timer_id();
        Timer timer{hWnd, id, uElapse, kernel::machine_milliseconds() + uElapse, lpTimerFunc};
        if (it != timers.end())
            *it = timer;
        else
            timers.push_back(timer);
    }
    // touch locks the queue itself, so it has to follow the block. It passes no bits; a new timer
    // counts as a change but not yet as a message.
    queue->touch(0);
    // 0 would mean failure, so a window timer with id 0 returns 1. The stored id stays 0, and that
    // is what WM_TIMER carries and KillTimer must be given.
    return hWnd && id == 0 ? 1 : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    std::shared_ptr<MessageQueue> queue;
    if (hWnd) {
        auto lock = lock_user();
        Window* w = window_or_error(hWnd);
        if (!w)
            return FALSE;
        queue = w->queue;
    } else {
        queue = current_queue();
    }
    if (queue) {
        std::lock_guard lock(queue->mutex);
        auto& timers = queue->timers;
        auto it = std::find_if(timers.begin(), timers.end(),
                               [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
        if (it != timers.end()) {
            // Removing the entry is enough: WM_TIMER is made when the queue is read, so none is
            // waiting among the posted messages.
            timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // extern "C"
