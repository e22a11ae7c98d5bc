/*
 * Sends the change broadcast from a worker thread of its own, so the callers merely set a flag
 * under the mutex and wake it. The thread starts with the first announcement and sleeps on the
 * condition variable between broadcasts.
 */
#include "spooler/service/printers_broadcast.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vnx2::spooler {
namespace {

// How long each window may take over the broadcast before it is passed by.
constexpr UINT kPerWindowTimeoutMs = 1000;

class DevicesBroadcaster {
public:
    DevicesBroadcaster() : worker_([this] { run(); }) {}
    ~DevicesBroadcaster()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }

    void announce()
    {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_)
                return;
            // Cleared before sending, so an announcement made during the broadcast sets it again
            // and leads to another round.
            pending_ = false;
            lock.unlock();
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(u"devices"),
                                SMTO_ABORTIFHUNG, kPerWindowTimeoutMs, &ignored);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopping_ = false;
    // Declared last: the thread starts during construction and uses the members above, which must
    // exist by then.
    std::thread worker_;
};

}  // namespace

void announce_devices_changed()
{
    static DevicesBroadcaster broadcaster;
    broadcaster.announce();
}

}  // namespace vnx2::spooler
