/*
 * Keeps the handle tables, names, thread registry and waiter lists of the kernel objects, and
 * decides when a wait is over. Handles own objects through shared references, while the name and
 * thread tables hold weak ones, so an object dies once its last handle and other users let go. A
 * blocked wait puts a Waiter from its own stack on the list of each object; whoever changes an
 * object's state calls signal_changed, which acquires on the waiter's behalf, unlinks it and wakes
 * it. Callers hold the kernel mutex throughout, and just the sleep inside wait releases it.
 */
#include "machine/server/kernel_objects.h"

#include <unistd.h>

#include <algorithm>

namespace vnx2::server {
namespace {
// These are the Win32 wait results. The index of the object is added to the first two: index 2
// gives 2 when signaled and 0x82 when abandoned.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned0 = 0x80;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
}  // namespace

Object::~Object() = default;

SectionObject::~SectionObject()
{
    // The descriptor is still negative when creating the memory file failed.
    if (fd >= 0)
        ::close(fd);
}

uint32_t KernelObjects::add_handle(uint32_t pid, std::shared_ptr<Object> object)
{
    auto& table = tables_[pid];
    uint32_t handle = table.next;
    // Numbers only move up, so a closed handle's number is not soon given to another object.
    // Adding one object twice gives two independent handles.
    table.next += 4;
    table.handles.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<Object> KernelObjects::object_of(uint32_t pid, uint32_t handle) const
{
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return nullptr;
    auto h = t->second.handles.find(handle);
    return h == t->second.handles.end() ? nullptr : h->second;
}

bool KernelObjects::close_handle(uint32_t pid, uint32_t handle)
{
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return false;
    return t->second.handles.erase(handle) != 0;
}

std::u16string KernelObjects::normalise_name(const std::u16string& name)
{
    // Both prefixes lead to one shared namespace: "Global\Foo", "Local\Foo" and "Foo" are the same
    // name. One prefix at most is removed, and case matters.
    for (std::u16string prefix : {u"Global\\", u"Local\\"})
        if (name.compare(0, prefix.size(), prefix) == 0)
            return name.substr(prefix.size());
    return name;
}

std::shared_ptr<Object> KernelObjects::find_named(const std::u16string& name) const
{
    auto it = names_.find(normalise_name(name));
    // An entry can outlive its object; lock() then gives null, which callers see as a name not in
    // use.
    return it == names_.end() ? nullptr : it->second.lock();
}

void KernelObjects::set_name(const std::shared_ptr<Object>& object, const std::u16string& name)
{
    object->name = normalise_name(name);
    // Drop names whose objects died, so the table does not grow without end.
    for (auto it = names_.begin(); it != names_.end();)
        it = it->second.expired() ? names_.erase(it) : std::next(it);
    names_[object->name] = object;
}

bool KernelObjects::try_satisfy(Waiter& w)
{
    if (w.wait_all) {
        // All objects are checked before the first is acquired, so a wait for all never holds some
        // of them while it waits for the rest.
        for (auto& o : w.objects)
            if (!o->signaled_for(w.who))
                return false;
        int abandoned = -1;
        // Each object is acquired even after an abandoned one is found; the result names the first
        // abandoned index.
        for (size_t i = 0; i < w.objects.size(); ++i)
            if (w.objects[i]->acquire(w.who) && abandoned < 0)
                abandoned = static_cast<int>(i);
        w.result = abandoned >= 0 ? kWaitAbandoned0 + static_cast<uint32_t>(abandoned) : kWaitObject0;
        return true;
    }
    // The lowest signaled index wins, and just that object is acquired.
    for (size_t i = 0; i < w.objects.size(); ++i) {
        if (w.objects[i]->signaled_for(w.who)) {
            bool abandoned = w.objects[i]->acquire(w.who);
            w.result = (abandoned ? kWaitAbandoned0 : kWaitObject0) + static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

void KernelObjects::detach(Waiter& w)
{
    for (auto& o : w.objects)
        o->waiters.remove(&w);
    all_waiters_.remove(&w);
}

void KernelObjects::signal_changed(Object& object)
{
    // Waiters in arrival order; satisfying one may change the state for the next.
    auto waiters = object.waiters;
    // The loop runs over a copy because detach edits the object's list. The pointers stay valid,
    // as a woken thread cannot leave wait, where its Waiter lives, before the caller releases the
    // mutex.
    for (Waiter* w : waiters) {
        if (w->done || !try_satisfy(*w))
            continue;
        w->done = true;
        detach(*w);
        w->cv.notify_one();
    }
}

void KernelObjects::pulse(EventObject& event)
{
    event.state = true;
    // Only waits already queued can profit; one that starts after this call finds the event reset.
    signal_changed(event);
    event.state = false;
}

uint32_t KernelObjects::wait(std::unique_lock<std::mutex>& lock, const ThreadKey& who,
                             std::vector<std::shared_ptr<Object>> objects, bool wait_all, uint32_t timeout_ms)
{
    Waiter waiter;
    waiter.who = who;
    waiter.objects = std::move(objects);
    waiter.wait_all = wait_all;
    // Tried before the timeout is looked at, so a timeout of 0 polls: it can still acquire, and it
    // never queues.
    if (try_satisfy(waiter))
        return waiter.result;
    if (timeout_ms == 0)
        return kWaitTimeout;
    for (auto& o : waiter.objects)
        o->waiters.push_back(&waiter);
    all_waiters_.push_back(&waiter);
    if (timeout_ms == 0xFFFFFFFFu) {
        waiter.cv.wait(lock, [&] { return waiter.done; });
    } else {
        // The timeout is divided by the time scale: at a scale of 2, 1000 ms become 500 ms of host
        // time.
        auto host_ns = static_cast<int64_t>(static_cast<double>(timeout_ms) * 1e6 / time_scale_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(host_ns);
        if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.done; })) {
            // The objects still point at this stack Waiter, so it must be unlinked before
            // returning.
            detach(waiter);
            return kWaitTimeout;
        }
    }
    return waiter.result;
}

void KernelObjects::abandon_mutexes(uint32_t pid, uint32_t tid)
{
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return;
    for (auto& [handle, object] : t->second.handles) {
        if (object->type != ObjectType::Mutex)
            continue;
        auto& mutex = static_cast<MutexObject&>(*object);
        // A tid of 0 matches any thread of the process. Abandoning frees the mutex whatever its
        // recursion count, and the next waiter is told through its result.
        if (mutex.count > 0 && mutex.owner.pid == pid && (tid == 0 || mutex.owner.tid == tid)) {
            mutex.count = 0;
            mutex.owner = {};
            mutex.abandoned = true;
            signal_changed(mutex);
        }
    }
}

void KernelObjects::thread_gone(const ThreadKey& who) { abandon_mutexes(who.pid, who.tid); }

void KernelObjects::process_gone(uint32_t pid)
{
    // The process's own waits are failed first, so that the mutexes abandoned below go to waiters
    // of other processes and not to its dying threads.
    for (Waiter* w : std::vector<Waiter*>(all_waiters_.begin(), all_waiters_.end())) {
        if (w->who.pid != pid || w->done)
            continue;
        w->done = true;
        w->result = kWaitFailed;
        detach(*w);
        w->cv.notify_one();
    }
    abandon_mutexes(pid, 0);
    auto t = tables_.find(pid);
    if (t == tables_.end())
        return;
    // Destroying objects can run arbitrary destructors; move them out first.
    auto dying = std::move(t->second.handles);
    tables_.erase(t);
    dying.clear();
}

std::shared_ptr<EndableObject> KernelObjects::thread_object(uint32_t pid, uint32_t tid, bool create)
{
    auto key = std::make_pair(pid, tid);
    auto it = threads_.find(key);
    if (it != threads_.end())
        if (auto object = it->second.lock())
            return object;
    if (!create)
        return nullptr;
    auto object = std::make_shared<EndableObject>(ObjectType::Thread, tid);
    threads_[key] = object;
    return object;
}

void KernelObjects::end_threads(uint32_t pid, uint32_t exit_code)
{
    // Keys are ordered by pid and then tid, so the threads of one process form a single run
    // starting here.
    for (auto it = threads_.lower_bound({pid, 0}); it != threads_.end() && it->first.first == pid;) {
        if (auto t = it->second.lock(); t && !t->ended) {
            t->ended = true;
            t->exit_code = exit_code;
            signal_changed(*t);
        }
        it = threads_.erase(it);
    }
}

void KernelObjects::forget_thread(uint32_t pid, uint32_t tid) { threads_.erase({pid, tid}); }

}  // namespace vnx2::server
