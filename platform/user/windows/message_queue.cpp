// Message queues of the process's threads and the hand-over of messages
// sent between them.
#include "user/windows/message_queue.h"

#include "kernel/clock.h"
#include "user/windows/remote.h"
#include "user/windows/user_state.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <unordered_map>

namespace vnx2::user {

namespace {

// Moves work into a thread's queue and carries answers back to the thread that sent it. Producers
// change a queue under its mutex, raise its change counter through note_change, and wake the owner
// after unlocking. The receiving thread takes a sent message in handle_one_sent, calls the window
// and hands the result to answer_sent, which for a sender in this process ends in complete on the
// sender's own queue. The thread state owns the queue, while the registry holds weak references
// for lookup by thread id.
struct QueueRegistry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::weak_ptr<MessageQueue>> queues;
};

QueueRegistry& registry()
{
    // Allocated once and not freed, so a ThreadState destroyed late in process exit still finds a
    // usable registry.
    static auto* r = new QueueRegistry;
    return *r;
}

}  // namespace

HANDLE MessageQueue::note_change(DWORD bits)
{
    // The counter moves even when bits is 0; waiters compare it with the value they saw earlier,
    // so a change without QS_* bits still wakes them.
    ++changes;
    new_bits |= bits;
    return waiting_in_server ? wake_event : nullptr;
}

void MessageQueue::wake(HANDLE event)
{
    changed.notify_all();
    if (event)
        SetEvent(event);
}

bool MessageQueue::post(const MSG& msg, bool front)
{
    HANDLE event;
    {
        std::lock_guard lock(mutex);
        if (closed)
            return false;
        if (front)
            posted.push_front(msg);
        else
            posted.push_back(msg);
        event = note_change(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    }
    wake(event);
    return true;
}

bool MessageQueue::deliver(std::shared_ptr<SentMessage> sent)
{
    HANDLE event;
    {
        std::lock_guard lock(mutex);
        if (closed)
            return false;
        incoming.push_back(std::move(sent));
        event = note_change(QS_SENDMESSAGE);
    }
    wake(event);
    return true;
}

void MessageQueue::post_quit(int exit_code)
{
    HANDLE event;
    {
        std::lock_guard lock(mutex);
        // Quit is a flag, not a queued MSG, so look can report it after the matching posted
        // messages. A second call before it is read replaces the exit code.
        quit = true;
        quit_code = exit_code;
        event = note_change(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    }
    wake(event);
}

bool MessageQueue::withdraw(const std::shared_ptr<SentMessage>& sent)
{
    std::lock_guard lock(mutex);
    auto it = std::find(incoming.begin(), incoming.end(), sent);
    // Not found means the receiver has already taken the message; its later answer still has a
    // live record because both sides share ownership.
    if (it == incoming.end())
        return false;
    incoming.erase(it);
    return true;
}

void MessageQueue::complete(const std::shared_ptr<SentMessage>& sent, LRESULT result)
{
    HANDLE event;
    {
        std::lock_guard lock(mutex);
        // The first answer wins. After ReplyMessage, the result that handle_one_sent passes on at
        // the end stops here.
        if (sent->replied)
            return;
        sent->replied = true;
        sent->result = result;
        if (sent->kind == SendKind::Callback && !closed)
            answered_callbacks.push_back(sent);
        event = note_change(sent->kind == SendKind::Callback ? QS_SENDMESSAGE : 0);
    }
    wake(event);
}

void MessageQueue::touch(DWORD wake_bits)
{
    HANDLE event;
    {
        std::lock_guard lock(mutex);
        event = note_change(wake_bits);
    }
    wake(event);
}

void MessageQueue::close()
{
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard lock(mutex);
        closed = true;
        // Taken out under the lock but answered after it is released, because complete locks the
        // sender's queue. Two threads closing with messages to each other would otherwise each
        // wait for the other's mutex.
        pending.swap(incoming);
        posted.clear();
        timers.clear();
        answered_callbacks.clear();
    }
    for (auto& sent : pending) {
        if (sent->kind == SendKind::Notify)
            continue;
        if (sent->sender)
            sent->sender->complete(sent, 0);
        else if (sent->remote_id)
            remote::answer_later(sent->remote_pid, sent->remote_id, 0);
    }
}

std::shared_ptr<MessageQueue> current_queue()
{
    ThreadState& ts = thread_state();
    if (!ts.queue) {
        ts.queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.queues[ts.queue->thread_id()] = ts.queue;
    }
    return ts.queue;
}

std::shared_ptr<MessageQueue> queue_of_thread(DWORD thread_id)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(thread_id);
    return it == r.queues.end() ? nullptr : it->second.lock();
}

ThreadState::~ThreadState()
{
    // No server calls here: the thread's machine connection may be gone.
    if (!queue)
        return;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(queue->thread_id());
        // Erases the entry just when it still refers to this queue, so an entry made for another
        // queue under the same thread id stays.
        if (it != r.queues.end() && it->second.lock() == queue)
            r.queues.erase(it);
    }
    queue->close();
    drop_thread_windows(queue->thread_id());
}

ThreadState& thread_state()
{
    thread_local ThreadState ts;
    return ts;
}

void answer_sent(const std::shared_ptr<SentMessage>& sent, LRESULT result)
{
    if (sent->kind == SendKind::Notify)
        return;
    if (sent->sender) {
        sent->sender->complete(sent, result);
    } else if (sent->remote_id) {
        // Only the handling thread answers, so no lock is needed.
        uint64_t id = std::exchange(sent->remote_id, 0);
        remote::answer(sent->remote_pid, id, result);
    }
}

bool handle_one_sent(ThreadState& ts)
{
    std::shared_ptr<SentMessage> sent;
    {
        auto& q = *current_queue();
        std::lock_guard lock(q.mutex);
        if (q.incoming.empty())
            return false;
        sent = q.incoming.front();
        q.incoming.pop_front();
    }
    // Calls nest: a window procedure that sends and waits can handle another message here. The
    // outer message is put aside and restored so that InSendMessage and ReplyMessage refer to the
    // right one.
    auto outer = std::move(ts.handling);
    bool outer_replied = ts.handling_replied;
    ts.handling = sent;
    ts.handling_replied = false;
    LRESULT result = 0;
    bool alive;
    {
        auto lock = lock_user();
        // A window destroyed since the send is not called, but the sender still gets its answer,
        // 0.
        alive = find_window(sent->hwnd) != nullptr;
    }
    if (alive)
        result = call_window(sent->hwnd, sent->message, sent->wparam, sent->lparam);
    ts.handling = std::move(outer);
    ts.handling_replied = outer_replied;
    answer_sent(sent, result);
    return true;
}

void run_answered_callbacks(ThreadState& ts)
{
    auto queue = ts.queue;
    if (!queue)
        return;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->answered_callbacks.empty())
                return;
            sent = queue->answered_callbacks.front();
            queue->answered_callbacks.pop_front();
        }
        // Called without the queue lock, so the callback may send or post; the loop then also
        // picks up answers that arrived meanwhile.
        if (sent->callback)
            sent->callback(sent->hwnd, sent->message, sent->callback_data, sent->result);
    }
}

uint64_t machine_deadline(DWORD ms)
{
    if (ms == INFINITE)
        return 0;
    // 0 is reserved for no deadline, so a zero wait at machine time 0 gives 1. At time 2000, 500
    // ms gives 2500.
    return std::max<uint64_t>(1, kernel::machine_milliseconds() + ms);
}

void wait_for_change(MessageQueue& queue, std::unique_lock<std::mutex>& lock, uint64_t seen, uint64_t deadline)
{
    // Catches a change made between the caller's sample and this lock; without it that wake-up
    // would be lost and the wait could last forever.
    if (queue.changes != seen)
        return;
    if (deadline == 0) {
        queue.changed.wait(lock, [&] { return queue.changes != seen; });
        return;
    }
    uint64_t now = kernel::machine_milliseconds();
    if (now >= deadline)
        return;
    // The deadline is in machine time but the condition variable sleeps in host time, so the
    // remainder is converted. The function may return on time-out without a change; callers look
    // again.
    auto host = std::chrono::steady_clock::now() +
                std::chrono::nanoseconds(kernel::machine_ms_to_host_ns(deadline - now));
    queue.changed.wait_until(lock, host, [&] { return queue.changes != seen; });
}

uint64_t next_timer_due(const MessageQueue& queue)
{
    uint64_t due = 0;
    for (const auto& t : queue.timers)
        if (due == 0 || t.due < due)
            due = t.due;
    return due;
}

}  // namespace vnx2::user
