// Kernel objects that processes of the machine share or wait on: events,
// mutexes, semaphores, threads, processes and file-mapping sections, the
// names they go by, and each process's handles to them.
#pragma once

#include "machine/protocol/records.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnx2::server {

struct ThreadKey {
    uint32_t pid = 0;
    uint32_t tid = 0;
    bool operator==(const ThreadKey&) const = default;
};

struct Waiter;

enum class ObjectType { Event, Mutex, Semaphore, Thread, Process, Section };

class Object {
public:
    explicit Object(ObjectType type) : type(type) {}
    virtual ~Object();
    const ObjectType type;
    std::u16string name;

    // Whether a wait by `who` would be satisfied now, and taking it.
    virtual bool signaled_for(const ThreadKey& who) const = 0;
    // Returns true when the object reports abandonment to this waiter.
    virtual bool acquire(const ThreadKey& who) = 0;

    std::list<Waiter*> waiters;
};

class EventObject : public Object {
public:
    EventObject(bool manual, bool state) : Object(ObjectType::Event), manual(manual), state(state) {}
    bool signaled_for(const ThreadKey&) const override { return state; }
    bool acquire(const ThreadKey&) override
    {
        if (!manual)
            state = false;
        return false;
    }
    bool manual;
    bool state;
};

class MutexObject : public Object {
public:
    MutexObject() : Object(ObjectType::Mutex) {}
    bool signaled_for(const ThreadKey& who) const override { return count == 0 || owner == who; }
    bool acquire(const ThreadKey& who) override
    {
        owner = who;
        ++count;
        bool was_abandoned = abandoned;
        abandoned = false;
        return was_abandoned;
    }
    ThreadKey owner;
    uint32_t count = 0;
    bool abandoned = false;
};

class SemaphoreObject : public Object {
public:
    SemaphoreObject(int32_t count, int32_t maximum) : Object(ObjectType::Semaphore), count(count), maximum(maximum) {}
    bool signaled_for(const ThreadKey&) const override { return count > 0; }
    bool acquire(const ThreadKey&) override
    {
        --count;
        return false;
    }
    int32_t count;
    int32_t maximum;
};

// Threads and processes: signalled once ended.
class EndableObject : public Object {
public:
    explicit EndableObject(ObjectType type, uint32_t id) : Object(type), id(id) {}
    bool signaled_for(const ThreadKey&) const override { return ended; }
    bool acquire(const ThreadKey&) override { return false; }
    uint32_t id;
    bool ended = false;
    uint32_t exit_code = 259;  // STILL_ACTIVE
};

class SectionObject : public Object {
public:
    SectionObject() : Object(ObjectType::Section) {}
    ~SectionObject() override;
    bool signaled_for(const ThreadKey&) const override { return false; }
    bool acquire(const ThreadKey&) override { return false; }
    int fd = -1;  // memfd of a paging-file section, or the mapped file
    uint64_t size = 0;
    uint32_t protect = 0;
};

// A thread blocked in WaitForSingleObject/WaitForMultipleObjects.
struct Waiter {
    ThreadKey who;
    std::vector<std::shared_ptr<Object>> objects;
    bool wait_all = false;
    bool done = false;
    uint32_t result = 0;
    std::condition_variable cv;
};

class KernelObjects {
public:
    explicit KernelObjects(double time_scale) : time_scale_(time_scale) {}

    std::mutex& mutex() { return mutex_; }

    // All of the following expect mutex() held by the caller.

    // A new handle of `pid` to `object`.
    uint32_t add_handle(uint32_t pid, std::shared_ptr<Object> object);
    std::shared_ptr<Object> object_of(uint32_t pid, uint32_t handle) const;
    bool close_handle(uint32_t pid, uint32_t handle);

    // Named objects; names are case-sensitive, "Global\" and "Local\" ignored.
    std::shared_ptr<Object> find_named(const std::u16string& name) const;
    void set_name(const std::shared_ptr<Object>& object, const std::u16string& name);
    static std::u16string normalise_name(const std::u16string& name);

    // Re-examines the waiters of an object whose state changed.
    void signal_changed(Object& object);
    // Event pulse: satisfies the current waiters, then resets.
    void pulse(EventObject& event);

    // Blocks (releasing the lock while waiting) for WaitForMultipleObjects
    // semantics; returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT
    // or WAIT_FAILED.
    uint32_t wait(std::unique_lock<std::mutex>& lock, const ThreadKey& who,
                  std::vector<std::shared_ptr<Object>> objects, bool wait_all, uint32_t timeout_ms);

    // A thread's connection closed or the thread ended: its mutexes are abandoned.
    void thread_gone(const ThreadKey& who);
    // A process ended: its waits are cancelled, its mutexes abandoned, its handles closed.
    void process_gone(uint32_t pid);

    // Thread objects by (pid, tid), so a thread's end reaches every handle.
    std::shared_ptr<EndableObject> thread_object(uint32_t pid, uint32_t tid, bool create);
    void forget_thread(uint32_t pid, uint32_t tid);
    // Every thread of an ended process ends with it.
    void end_threads(uint32_t pid, uint32_t exit_code);

private:
    // Mutexes owned by a thread of `pid` (any thread when tid is 0) become abandoned.
    void abandon_mutexes(uint32_t pid, uint32_t tid);
    bool try_satisfy(Waiter& waiter);
    void detach(Waiter& waiter);

    std::mutex mutex_;
    double time_scale_;
    struct HandleTable {
        std::map<uint32_t, std::shared_ptr<Object>> handles;
        uint32_t next = 4;
    };
    std::map<uint32_t, HandleTable> tables_;
    std::map<std::u16string, std::weak_ptr<Object>> names_;
    std::map<std::pair<uint32_t, uint32_t>, std::weak_ptr<EndableObject>> threads_;
    std::list<Waiter*> all_waiters_;
};

}  // namespace vnx2::server
