// The registry as the machine server serves it: per-process tables of key
// handles over the store, the predefined keys, and the access checks.
//
// Handles are small multiples of 4, never the predefined 0x8000000N values.
// A caller that does not administer the machine may read everything but
// write only in its own hive (HKEY_USERS\<its SID>): opening for write,
// creating, setting and deleting elsewhere give ERROR_ACCESS_DENIED.
#pragma once

#include "registry/store/registry_store.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vnx2::registry {

struct Caller {
    uint32_t pid = 0;
    bool administrator = false;
};

class KeyService {
public:
    KeyService(RegistryStore& store, std::u16string user_sid);

    uint32_t open_key(const Caller& caller, uint32_t parent, std::u16string_view subkey, uint32_t access,
                      uint32_t& key);
    uint32_t create_key(const Caller& caller, uint32_t parent, std::u16string_view subkey, uint32_t access,
                        uint32_t& key, bool& created);
    uint32_t close_key(const Caller& caller, uint32_t key);
    // Deletes a key without subkeys (`subkey` empty: the key of `parent`).
    uint32_t delete_key(const Caller& caller, uint32_t parent, std::u16string_view subkey);
    uint32_t query_value(const Caller& caller, uint32_t key, std::u16string_view name, Value& value);
    uint32_t set_value(const Caller& caller, uint32_t key, std::u16string_view name, uint32_t type,
                       std::span<const uint8_t> data);
    uint32_t delete_value(const Caller& caller, uint32_t key, std::u16string_view name);
    uint32_t enum_key(const Caller& caller, uint32_t key, uint32_t index, Subkey& subkey);
    uint32_t enum_value(const Caller& caller, uint32_t key, uint32_t index, Value& value);
    uint32_t query_info(const Caller& caller, uint32_t key, KeyInfo& info);
    uint32_t flush_key(const Caller& caller, uint32_t key);

    // Frees the handles of a process that ended.
    void process_exited(uint32_t pid);
    size_t open_handles(uint32_t pid);

private:
    // Which hive a key lies in decides who may change it.
    enum class Hive { Machine, UsersRoot, OwnUser, OtherUser };

    struct OpenKey {
        KeyId id = 0;
        uint32_t access = 0;
        Hive hive = Hive::Machine;
        uint32_t depth = 0;  // 0: a root, 1: a hive (SOFTWARE, a SID ...)
        bool predefined = false;
    };

    struct ProcessKeys {
        uint32_t next = 4;
        std::unordered_map<uint32_t, OpenKey> keys;
    };

    struct Target {
        OpenKey base;
        Hive hive = Hive::Machine;
        uint32_t depth = 0;
    };

    uint32_t find(const Caller& caller, uint32_t handle, OpenKey& key);
    uint32_t target_of(const Caller& caller, uint32_t parent, std::u16string_view subkey, Target& target);
    uint32_t add_handle(const Caller& caller, const OpenKey& key, uint32_t& handle);
    static bool writable(const Caller& caller, Hive hive);
    static uint32_t granted(const Caller& caller, Hive hive, uint32_t desired);
    uint32_t check(const Caller& caller, const OpenKey& key, uint32_t needed);

    RegistryStore& store_;
    std::u16string user_sid_;
    std::mutex mutex_;
    std::unordered_map<uint32_t, ProcessKeys> processes_;
};

}  // namespace vnx2::registry
