// The objects behind a kind of handle that are still alive, so that a stale
// or invented handle fails instead of being followed.
#pragma once

#include <mutex>
#include <unordered_set>

namespace vnx2::user {

template <typename T>
class LiveHandles {
public:
    void add(T* object)
    {
        std::lock_guard lock(mutex_);
        objects_.insert(object);
    }
    // False when `object` was not live.
    bool remove(T* object)
    {
        std::lock_guard lock(mutex_);
        return objects_.erase(object) != 0;
    }
    bool contains(T* object)
    {
        std::lock_guard lock(mutex_);
        return objects_.count(object) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_set<T*> objects_;
};

}  // namespace vnx2::user
