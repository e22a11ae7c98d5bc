// The machine's window directory: the top-level and message-only windows of
// every process, handle blocks, and the deliveries of messages between
// processes (each process's listener takes its own).
#pragma once

#include "machine/protocol/records.h"
#include "machine/server/server.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::server {

struct DirectoryWindow {
    uint32_t hwnd = 0;
    uint32_t pid = 0;
    uint32_t tid = 0;
    uint32_t parent = 0;
    uint32_t owner = 0;
    uint32_t id = 0;
    uint32_t style = 0;
    bool message_only = false;
    std::u16string class_name;
    std::u16string title;
    uint64_t order = 0;  // registration order; newer windows are above older ones
};

struct WindowDelivery {
    uint32_t event = 0;  // 1 a message, 2 the answer to a send
    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
    protocol::Bytes data;
    uint32_t kind = 0;
    uint32_t sender_pid = 0;
    uint64_t send_id = 0;
    int64_t result = 0;
};

class WindowDirectory final : public Subsystem {
public:
    static constexpr uint32_t kPost = 0, kSend = 1, kNotify = 2;
    static constexpr uint32_t kEventMessage = 1, kEventAnswer = 2;
    static constexpr uint32_t kBroadcast = 0xFFFF;

    explicit WindowDirectory(Server& server);
    ~WindowDirectory() override;

    // The atom of a name (0xC000 up), added when new; 0 when the table is full.
    uint32_t atom(const std::u16string& name);

    // The first handle of a new block of `count` even values.
    uint32_t allocate_block(uint32_t& count);

    void add(const DirectoryWindow& window);
    uint32_t update(uint32_t pid, uint32_t hwnd, uint32_t owner, uint32_t style, const std::u16string& title);
    uint32_t remove(uint32_t pid, uint32_t hwnd);
    std::optional<DirectoryWindow> find(uint32_t hwnd);
    // Top-level (or message-only) windows, newest first.
    std::vector<DirectoryWindow> windows(bool message_only);
    // A window's children in creation order.
    std::vector<uint32_t> children(uint32_t parent);

    // Queues a message for the process owning `delivery.hwnd` (every other
    // process for a broadcast post); ERROR_INVALID_WINDOW_HANDLE if none.
    uint32_t send(uint32_t sender_pid, WindowDelivery delivery);
    // Waits for the next delivery of a process; event 0 when none came in a while.
    WindowDelivery listen(uint32_t pid);
    void answer(uint32_t sender_pid, uint64_t send_id, int64_t result);

private:
    void process_ended(uint32_t pid);
    void push(uint32_t pid, WindowDelivery delivery);

    Server& server_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool closing_ = false;
    uint32_t next_block_ = 0x00100000;
    uint32_t next_atom_ = 0xC000;
    std::map<std::u16string, uint32_t> atoms_;  // by folded name
    uint64_t next_order_ = 1;
    std::map<uint32_t, DirectoryWindow> windows_;
    std::map<uint32_t, std::deque<WindowDelivery>> inboxes_;
    // Sends waiting for an answer: (sender pid, send id) -> target pid.
    std::map<std::pair<uint32_t, uint64_t>, uint32_t> outstanding_;
};

}  // namespace vnx2::server
