/*
 * Keeps one table of windows for the whole machine and carries messages between processes through
 * an inbox per pid. send and answer queue deliveries, and listen takes the oldest one for the
 * process that asks. A send that expects an answer stays in outstanding_ until it is answered or
 * either process ends. One mutex guards all of this state, and one condition variable serves all
 * inboxes.
 */
#include "machine/server/window_directory.h"

#include "common/case_fold.h"

#include <winerror.h>

#include <algorithm>
#include <chrono>

namespace vnx2::server {

namespace {

constexpr uint32_t kBlockSpan = 0x4000;  // 0x2000 even handles
// Blocks start below this value, the last one at 0xFFEFC000, so next_block_ cannot wrap around to
// handles already given out.
constexpr uint32_t kLastBlock = 0xFFF00000;

}  // namespace

WindowDirectory::WindowDirectory(Server& server) : server_(server)
{
    server.on_process_exit([this](uint32_t pid) { process_ended(pid); });
}

WindowDirectory::~WindowDirectory()
{
    std::lock_guard lock(mutex_);
    closing_ = true;
    arrived_.notify_all();
}

uint32_t WindowDirectory::atom(const std::u16string& name)
{
    std::lock_guard lock(mutex_);
    // Names that differ only in case fold to the same key and so share an atom.
    std::u16string key = fold_name(name);
    auto it = atoms_.find(key);
    if (it != atoms_.end())
        return it->second;
    // Atoms run from 0xC000 to 0xFFFF, 16384 in all, and none is ever released, so a full table
    // stays full.
    if (next_atom_ > 0xFFFF)
        return 0;
    atoms_.emplace(std::move(key), next_atom_);
    return next_atom_++;
}

uint32_t WindowDirectory::allocate_block(uint32_t& count)
{
    std::lock_guard lock(mutex_);
    if (next_block_ >= kLastBlock) {
        count = 0;
        return 0;
    }
    uint32_t first = next_block_;
    next_block_ += kBlockSpan;
    // Half the span, as handles are even: the first block gives 8192 of them, 0x00100000 to
    // 0x00103FFE.
    count = kBlockSpan / 2;
    return first;
}

void WindowDirectory::add(const DirectoryWindow& window)
{
    std::lock_guard lock(mutex_);
    DirectoryWindow w = window;
    w.order = next_order_++;
    // Adding a handle again replaces its record, which then counts as the newest window.
    windows_[w.hwnd] = std::move(w);
}

uint32_t WindowDirectory::update(uint32_t pid, uint32_t hwnd, uint32_t owner, uint32_t style,
                                 const std::u16string& title)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    // Only the owning process may change a window; others get the same error as for a missing one.
    if (it == windows_.end() || it->second.pid != pid)
        return ERROR_INVALID_WINDOW_HANDLE;
    it->second.owner = owner;
    it->second.style = style;
    it->second.title = title;
    return ERROR_SUCCESS;
}

uint32_t WindowDirectory::remove(uint32_t pid, uint32_t hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || it->second.pid != pid)
        return ERROR_INVALID_WINDOW_HANDLE;
    windows_.erase(it);
    return ERROR_SUCCESS;
}

std::optional<DirectoryWindow> WindowDirectory::find(uint32_t hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return std::nullopt;
    return it->second;
}

std::vector<DirectoryWindow> WindowDirectory::windows(bool message_only)
{
    std::vector<DirectoryWindow> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [hwnd, w] : windows_)
            if (w.message_only == message_only && w.parent == 0)
                out.push_back(w);
    }
    // Sorts copies, so the lock is no longer needed.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.order > b.order; });
    return out;
}

std::vector<uint32_t> WindowDirectory::children(uint32_t parent)
{
    // Pointers into windows_ hold only while the mutex does, so it is kept until the handles are
    // copied out.
    std::vector<const DirectoryWindow*> found;
    std::lock_guard lock(mutex_);
    for (const auto& [hwnd, w] : windows_)
        if (w.parent == parent)
            found.push_back(&w);
    std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->order < b->order; });
    std::vector<uint32_t> out;
    for (const auto* w : found)
        out.push_back(w->hwnd);
    return out;
}

// The caller must hold mutex_. Every listener is woken, since they share one condition variable
// and a single wake could reach the wrong process.
void WindowDirectory::push(uint32_t pid, WindowDelivery delivery)
{
    inboxes_[pid].push_back(std::move(delivery));
    arrived_.notify_all();
}

uint32_t WindowDirectory::send(uint32_t sender_pid, WindowDelivery delivery)
{
    std::lock_guard lock(mutex_);
    delivery.event = kEventMessage;
    delivery.sender_pid = sender_pid;
    if (delivery.hwnd == kBroadcast) {
        if (delivery.kind != kPost)
            return ERROR_INVALID_PARAMETER;
        std::vector<uint32_t> pids;
        // One delivery per process, however many windows it has, and none for the sender. With
        // three windows of pid 7 and one of the sender 9, only 7 gets one.
        for (const auto& [hwnd, w] : windows_)
            if (!w.message_only && !w.parent && w.pid != sender_pid &&
                std::find(pids.begin(), pids.end(), w.pid) == pids.end())
                pids.push_back(w.pid);
        for (uint32_t pid : pids)
            push(pid, delivery);
        return ERROR_SUCCESS;
    }
    auto it = windows_.find(delivery.hwnd);
    if (it == windows_.end())
        return ERROR_INVALID_WINDOW_HANDLE;
    uint32_t target = it->second.pid;
    // Recorded under the same lock as the push, so the answer cannot come before its entry exists.
    if (delivery.kind == kSend)
        outstanding_[{sender_pid, delivery.send_id}] = target;
    push(target, std::move(delivery));
    return ERROR_SUCCESS;
}

WindowDelivery WindowDirectory::listen(uint32_t pid)
{
    std::unique_lock lock(mutex_);
    // Wakes now and then so that a stopping server does not keep the thread.
    arrived_.wait_for(lock, std::chrono::seconds(1), [&] {
        auto it = inboxes_.find(pid);
        return closing_ || server_.shutting_down() || (it != inboxes_.end() && !it->second.empty());
    });
    // Looked up again because the wait releases the mutex, and process_ended may have erased the
    // inbox.
    auto it = inboxes_.find(pid);
    if (closing_ || it == inboxes_.end() || it->second.empty())
        return {};
    WindowDelivery next = std::move(it->second.front());
    it->second.pop_front();
    return next;
}

void WindowDirectory::answer(uint32_t sender_pid, uint64_t send_id, int64_t result)
{
    std::lock_guard lock(mutex_);
    // Only the first answer finds an entry; a repeated or unknown one is dropped.
    if (outstanding_.erase({sender_pid, send_id}) == 0)
        return;
    WindowDelivery answer;
    answer.event = kEventAnswer;
    answer.send_id = send_id;
    answer.result = result;
    push(sender_pid, std::move(answer));
}

void WindowDirectory::process_ended(uint32_t pid)
{
    std::lock_guard lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end();)
        it = it->second.pid == pid ? windows_.erase(it) : std::next(it);
    inboxes_.erase(pid);
    // Senders waiting on the ended process get 0, as from a window that went away.
    for (auto it = outstanding_.begin(); it != outstanding_.end();) {
        if (it->second == pid) {
            WindowDelivery answer;
            answer.event = kEventAnswer;
            answer.send_id = it->first.second;
            push(it->first.first, std::move(answer));
            it = outstanding_.erase(it);
        } else if (it->first.first == pid) {
            // Nobody is left to take this answer. Without the entry, a late one cannot create a
            // new inbox for the ended process.
            it = outstanding_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vnx2::server
