// A thread's message queue: posted messages, messages sent from other
// threads, the quit flag and the thread's timers. Every change bumps a
// counter and wakes the owner, in its local waits and, while it waits in
// the machine server (MsgWaitForMultipleObjects), through an event.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vnx2::user {

class MessageQueue;

enum class SendKind { Send, Notify, Callback };

// A message sent from one thread to a window of another.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    SendKind kind = SendKind::Send;
    std::shared_ptr<MessageQueue> sender;
    SENDASYNCPROC callback = nullptr;
    ULONG_PTR callback_data = 0;
    // From a window of another process: where the answer goes, and the
    // receiver's copy of WM_COPYDATA's data.
    uint32_t remote_pid = 0;
    uint64_t remote_id = 0;
    std::vector<uint8_t> payload;
    COPYDATASTRUCT copy_data{};
    // Guarded by the sender's queue lock.
    bool replied = false;
    LRESULT result = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    uint64_t due = 0;  // machine milliseconds
    TIMERPROC proc = nullptr;
};

class MessageQueue {
public:
    explicit MessageQueue(DWORD thread_id) : thread_id_(thread_id) {}
    DWORD thread_id() const { return thread_id_; }

    // Producers; false when the queue's thread has ended.
    bool post(const MSG& msg, bool front = false);
    bool deliver(std::shared_ptr<SentMessage> sent);
    void post_quit(int exit_code);
    // Takes back a sent message the receiver has not picked up yet.
    bool withdraw(const std::shared_ptr<SentMessage>& sent);
    // Answers a message this queue's thread sent (called by the receiver).
    void complete(const std::shared_ptr<SentMessage>& sent, LRESULT result);
    // Something the owner may be waiting for changed (paint, timers).
    void touch(DWORD wake_bits);

    // Ends the queue: pending senders get 0, later producers are refused.
    void close();

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex:
    uint64_t changes = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::deque<std::shared_ptr<SentMessage>> answered_callbacks;
    std::vector<Timer> timers;
    bool quit = false;
    int quit_code = 0;
    DWORD new_bits = 0;  // QS_* that arrived since the owner last looked
    bool closed = false;
    bool waiting_in_server = false;
    HANDLE wake_event = nullptr;  // created by the owner when it first waits in the server

private:
    // With mutex held: records a change; returns the event to set, if any.
    HANDLE note_change(DWORD bits);
    void wake(HANDLE event);

    DWORD thread_id_;
};

// The calling thread's queue, created on first use.
std::shared_ptr<MessageQueue> current_queue();
// The queue of a thread of the process, or null when it has none.
std::shared_ptr<MessageQueue> queue_of_thread(DWORD thread_id);

// Per-thread state of the user module.
struct ThreadState {
    std::shared_ptr<MessageQueue> queue;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    DWORD message_time = 0;
    // The cross-thread message the thread is handling (InSendMessage).
    std::shared_ptr<SentMessage> handling;
    bool handling_replied = false;
    ~ThreadState();
};
ThreadState& thread_state();

// Gives the sender its answer (once): the sending thread of this process,
// or through the machine server the sender in another process.
void answer_sent(const std::shared_ptr<SentMessage>& sent, LRESULT result);

// Handles one message sent from another thread, if any; true when it did.
bool handle_one_sent(ThreadState& ts);
// Calls the callbacks of SendMessageCallbackW whose answers arrived.
void run_answered_callbacks(ThreadState& ts);

// Host deadline for a machine-time wait of `ms` milliseconds from now
// (INFINITE: none); `wait_until` sleeps on the queue until it changes.
uint64_t machine_deadline(DWORD ms);
// Waits on the queue's condition with the lock held, until `changes`
// differs from `seen` or the machine time reaches `deadline` (0: none).
void wait_for_change(MessageQueue& queue, std::unique_lock<std::mutex>& lock, uint64_t seen, uint64_t deadline);

// The earliest due time of the queue's timers (0 when none); lock held.
uint64_t next_timer_due(const MessageQueue& queue);

// Timers of a window go when it goes.
void drop_window_timers(HWND hwnd);

}  // namespace vnx2::user
