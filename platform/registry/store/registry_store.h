// The machine's registry: a tree of keys below HKEY_LOCAL_MACHINE and
// HKEY_USERS, kept in <machine>/registry.db (SQLite, WAL, synchronous=FULL).
// Every change is one transaction and is durable when the call returns, so a
// process killed in the middle of writes loses nothing that was committed.
//
// Methods return Win32 error codes: ERROR_FILE_NOT_FOUND for a missing key
// or value, ERROR_KEY_DELETED for a key id whose key was deleted,
// ERROR_ACCESS_DENIED for deleting a key with subkeys or a root,
// ERROR_REGISTRY_IO_FAILED when the database fails (last_error() says why).
// The store is safe to use from several threads.
#pragma once

#include "registry/store/key_names.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vnx2::registry {

class SqliteDb;

// Keys are numbered once and for all: a deleted key's id is never reused, so
// a handle to it stays stale even when a key of the same name comes back.
using KeyId = int64_t;

struct Value {
    std::u16string name;  // empty: the key's default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct Subkey {
    std::u16string name;
    int64_t last_write = 0;  // FILETIME
};

struct KeyInfo {
    uint32_t subkeys = 0;
    uint32_t max_subkey_name = 0;  // characters, without terminator
    uint32_t values = 0;
    uint32_t max_value_name = 0;   // characters, without terminator
    uint32_t max_value_data = 0;   // bytes
    int64_t last_write = 0;
};

class RegistryStore {
public:
    // Opens the registry file, creating an empty registry in a new (or
    // empty) file. A damaged file, or an SQLite file of something else,
    // gives nullptr and an `error` that names the file and the problem.
    static std::unique_ptr<RegistryStore> open(const std::string& path, std::string& error);
    ~RegistryStore();

    const std::string& path() const { return path_; }

    // The clock of last-write times (FILETIME); the host's UTC by default.
    void set_clock(std::function<int64_t()> clock);
    // The user's SID, for paths through HKEY_CURRENT_USER.
    void set_current_user(std::u16string sid);

    KeyId local_machine() const { return local_machine_; }
    KeyId users() const { return users_; }

    // Keys by id. `subpath` is relative to `base` (empty: base itself).
    bool key_exists(KeyId key);
    uint32_t open_key(KeyId base, std::u16string_view subpath, KeyId& key);
    uint32_t create_key(KeyId base, std::u16string_view subpath, KeyId& key, bool& created);
    // Deletes a key without subkeys.
    uint32_t delete_key(KeyId key);
    // Deletes a key and everything below it.
    uint32_t delete_tree(KeyId key);
    uint32_t get_value(KeyId key, std::u16string_view name, Value& value);
    uint32_t set_value(KeyId key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
    uint32_t delete_value(KeyId key, std::u16string_view name);
    // Subkeys in the order of their upper-case names; values in the order
    // they were first set. ERROR_NO_MORE_ITEMS past the end.
    uint32_t enum_key(KeyId key, uint32_t index, Subkey& subkey);
    uint32_t enum_value(KeyId key, uint32_t index, Value& value);
    uint32_t query_info(KeyId key, KeyInfo& info);

    // The same by full path ("HKEY_LOCAL_MACHINE\SYSTEM\...", or HKLM, HKU,
    // HKCR, HKCC, HKCU), for the server's own work. set_value creates the
    // missing keys of the path.
    uint32_t open_path(std::u16string_view full_path, KeyId& key);
    uint32_t create_path(std::u16string_view full_path, KeyId& key);
    uint32_t get_value(std::u16string_view key_path, std::u16string_view name, Value& value);
    uint32_t set_value(std::u16string_view key_path, std::u16string_view name, uint32_t type,
                       std::span<const uint8_t> data);
    uint32_t delete_value(std::u16string_view key_path, std::u16string_view name);
    uint32_t delete_tree(std::u16string_view key_path);

    // Runs `work` as one transaction: its changes are kept only when it
    // returns ERROR_SUCCESS and nothing in it failed.
    uint32_t in_transaction(const std::function<uint32_t()>& work);

    // Small named settings of the registry file itself.
    bool property(const std::string& name, std::string& value);
    uint32_t set_property(const std::string& name, const std::string& value);

    // Why the last ERROR_REGISTRY_IO_FAILED happened.
    std::string last_error();

private:
    class Transaction;

    RegistryStore(std::string path, std::unique_ptr<SqliteDb> db);
    void initialise(bool& created);
    template <class F>
    uint32_t guarded(F&& work);
    int64_t now();
    bool exists(KeyId key);
    KeyId find_child(KeyId parent, std::u16string_view name);
    uint32_t walk(KeyId base, std::u16string_view subpath, KeyId& key);
    void touch(KeyId key);
    bool has_subkeys(KeyId key);
    void collect_tree(KeyId key, std::vector<KeyId>& ids);
    uint32_t resolve(std::u16string_view full_path, KeyId& base, std::u16string& rest);

    std::string path_;
    std::unique_ptr<SqliteDb> db_;
    std::recursive_mutex mutex_;
    int depth_ = 0;  // open transactions (savepoints inside the first)
    std::function<int64_t()> clock_;
    std::u16string user_sid_;
    std::string last_error_;
    KeyId local_machine_ = 0;
    KeyId users_ = 0;
};

}  // namespace vnx2::registry
