/*
 * Answers registry requests from client processes by turning handle numbers into keys of a
 * RegistryStore and deciding what each caller may do. Opening or creating a key resolves the
 * parent handle, works out which hive the target lies in, fixes the granted rights and records
 * them under a new handle for the caller's pid. Later calls look the handle up, compare its rights
 * with those the operation needs and then go to the store. Predefined handles are not in the table
 * but are resolved afresh on each use. The mutex guards the per-process handle tables and is not
 * held during store calls.
 */
#include "registry/service/key_service.h"

#include <winerror.h>
#include <winnt.h>

#include <vector>

namespace vnx2::registry {
namespace {

// Rights that can change something. If a request ends up with even one of them, writable() has to
// agree for the hive.
constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr uint32_t kAllRights = KEY_ALL_ACCESS;
// More open keys than any program needs: a leak, not a use.
constexpr size_t kMaxHandlesPerProcess = 1u << 20;

// Numbers from add_handle stay below 0x80000000 once its counter wraps, so the two ranges are kept
// apart.
bool is_predefined(uint32_t handle) { return handle >= 0x80000000u && handle <= 0x80000006u; }

}  // namespace

KeyService::KeyService(RegistryStore& store, std::u16string user_sid) : store_(store), user_sid_(std::move(user_sid)) {}

// Administrators may write everywhere, others just in their own user's hive. The machine hives,
// the users root and other users' hives are read-only for them.
bool KeyService::writable(const Caller& caller, Hive hive) { return caller.administrator || hive == Hive::OwnUser; }

// Turns a requested mask into specific rights. The WOW64 view flags are dropped, generic rights
// are expanded and their bits then cleared. Nothing is refused here: the callers test the result
// against writable(). MAXIMUM_ALLOWED adapts instead, so on a machine hive an ordinary caller gets
// KEY_READ and the open succeeds.
uint32_t KeyService::granted(const Caller& caller, Hive hive, uint32_t desired)
{
    uint32_t rights = desired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (rights & GENERIC_READ)
        rights |= KEY_READ;
    if (rights & GENERIC_WRITE)
        rights |= KEY_WRITE;
    if (rights & GENERIC_EXECUTE)
        rights |= KEY_EXECUTE;
    if (rights & GENERIC_ALL)
        rights |= KEY_ALL_ACCESS;
    if (rights & MAXIMUM_ALLOWED)
        rights |= writable(caller, hive) ? KEY_ALL_ACCESS : KEY_READ;
    return rights & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

// Copies the entry into key, so the caller can go on without the lock even if another thread
// closes the handle meanwhile.
uint32_t KeyService::find(const Caller& caller, uint32_t handle, OpenKey& key)
{
    if (is_predefined(handle)) {
        auto predefined = static_cast<PredefinedKey>(handle);
        auto target = predefined_target(predefined, user_sid_);
        if (!target)
            return ERROR_INVALID_HANDLE;
        KeyId root = target->users ? store_.users() : store_.local_machine();
        if (uint32_t rc = store_.open_key(root, target->path, key.id))
            return rc;
        std::vector<std::u16string_view> names;
        split_key_path(target->path, names);
        // Full rights in the mask do not let everyone write: check() and create_key also ask
        // writable() about the hive set below.
        key.access = kAllRights;
        // Counts the names below the store's root, so 0 is a root itself and 1 a key directly
        // under it. delete_key and create_key rely on this to protect the top levels.
        key.depth = static_cast<uint32_t>(names.size());
        key.predefined = true;
        if (predefined == PredefinedKey::CurrentUser)
            key.hive = Hive::OwnUser;
        else if (predefined == PredefinedKey::Users)
            key.hive = Hive::UsersRoot;
        else
            key.hive = Hive::Machine;
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(mutex_);
    auto process = processes_.find(caller.pid);
    if (process == processes_.end())
        return ERROR_INVALID_HANDLE;
    auto found = process->second.keys.find(handle);
    if (found == process->second.keys.end())
        return ERROR_INVALID_HANDLE;
    key = found->second;
    return ERROR_SUCCESS;
}

// Works out where a subkey would lie without testing that it exists, so create_key can use it for
// new keys. The hive is inherited from the parent, except under the users root, where the first
// name decides whose hive it is. A parent at depth 0 with the subkey A\B gives depth 2.
uint32_t KeyService::target_of(const Caller& caller, uint32_t parent, std::u16string_view subkey, Target& target)
{
    if (uint32_t rc = find(caller, parent, target.base))
        return rc;
    std::vector<std::u16string_view> names;
    if (uint32_t rc = split_key_path(subkey, names))
        return rc;
    target.hive = target.base.hive;
    if (target.hive == Hive::UsersRoot && !names.empty())
        target.hive = names_equal(names.front(), user_sid_) ? Hive::OwnUser : Hive::OtherUser;
    target.depth = target.base.depth + static_cast<uint32_t>(names.size());
    return ERROR_SUCCESS;
}

uint32_t KeyService::add_handle(const Caller& caller, const OpenKey& key, uint32_t& handle)
{
    std::lock_guard lock(mutex_);
    // Creates the table on the process's first handle.
    auto& process = processes_[caller.pid];
    if (process.keys.size() >= kMaxHandlesPerProcess)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Ends because the limit above leaves far more free numbers than used ones. Numbers go up in
    // steps of 4, and after 0x7FFFFFFC comes 4 again, which avoids both 0 and the predefined
    // range. Numbers still open are passed over.
    for (;;) {
        uint32_t candidate = process.next;
        process.next = candidate + 4 >= 0x80000000u ? 4 : candidate + 4;
        if (!process.keys.count(candidate)) {
            OpenKey entry = key;
            entry.predefined = false;
            process.keys.emplace(candidate, entry);
            handle = candidate;
            return ERROR_SUCCESS;
        }
    }
}

// All needed rights must be in the handle's mask. The second test matters most for predefined
// handles, whose mask holds every right whoever the caller is.
uint32_t KeyService::check(const Caller& caller, const OpenKey& key, uint32_t needed)
{
    if ((key.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    if ((needed & kWriteRights) && !writable(caller, key.hive))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

uint32_t KeyService::open_key(const Caller& caller, uint32_t parent, std::u16string_view subkey, uint32_t access,
                              uint32_t& key)
{
    Target target;
    if (uint32_t rc = target_of(caller, parent, subkey, target))
        return rc;
    OpenKey opened;
    // Opened before the rights are tested, so a missing key is reported as missing even to a
    // caller who could not have written it.
    if (uint32_t rc = store_.open_key(target.base.id, subkey, opened.id))
        return rc;
    opened.access = granted(caller, target.hive, access);
    // Write rights that the caller may not have fail the whole call; they are not silently taken
    // out of the mask.
    if ((opened.access & kWriteRights) && !writable(caller, target.hive))
        return ERROR_ACCESS_DENIED;
    opened.hive = target.hive;
    opened.depth = target.depth;
    return add_handle(caller, opened, key);
}

uint32_t KeyService::create_key(const Caller& caller, uint32_t parent, std::u16string_view subkey, uint32_t access,
                                uint32_t& key, bool& created)
{
    created = false;
    Target target;
    if (uint32_t rc = target_of(caller, parent, subkey, target))
        return rc;
    OpenKey opened;
    opened.access = granted(caller, target.hive, access);
    opened.hive = target.hive;
    opened.depth = target.depth;
    // Tries to open first, so an existing key is returned with created still false and needs no
    // right to create subkeys.
    uint32_t rc = store_.open_key(target.base.id, subkey, opened.id);
    if (rc == ERROR_FILE_NOT_FOUND) {
        if (!writable(caller, target.hive) || !(target.base.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // The roots hold hives only, and hives are not made by creating keys.
        if (target.base.depth == 0) {
            // Only the first name has to exist: below a root, A\B\C can be created if A is there,
            // while a new A is refused.
            std::vector<std::u16string_view> names;
            split_key_path(subkey, names);
            KeyId hive = 0;
            if (store_.open_key(target.base.id, names.front(), hive) != ERROR_SUCCESS)
                return ERROR_ACCESS_DENIED;
        }
        rc = store_.create_key(target.base.id, subkey, opened.id, created);
    }
    if (rc)
        return rc;
    // A key created just above has already passed writable(), so this refuses write access to a
    // key that existed before.
    if ((opened.access & kWriteRights) && !writable(caller, target.hive))
        return ERROR_ACCESS_DENIED;
    return add_handle(caller, opened, key);
}

uint32_t KeyService::close_key(const Caller& caller, uint32_t key)
{
    // Predefined handles have no table entry to remove, so closing one succeeds and it stays
    // usable.
    if (is_predefined(key))
        return ERROR_SUCCESS;
    std::lock_guard lock(mutex_);
    auto process = processes_.find(caller.pid);
    // Closing a handle twice fails here. The process entry stays even when its last handle goes,
    // so its counter keeps moving on.
    if (process == processes_.end() || !process->second.keys.erase(key))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

uint32_t KeyService::delete_key(const Caller& caller, uint32_t parent, std::u16string_view subkey)
{
    Target target;
    if (uint32_t rc = target_of(caller, parent, subkey, target))
        return rc;
    KeyId id = 0;
    if (uint32_t rc = store_.open_key(target.base.id, subkey, id))
        return rc;
    // Depth 0 is a root and depth 1 a hive, and neither can be deleted, even by an administrator.
    // The parent handle's own mask plays no part; the hive alone decides.
    if (target.depth <= 1 || !writable(caller, target.hive))
        return ERROR_ACCESS_DENIED;
    return store_.delete_key(id);
}

uint32_t KeyService::query_value(const Caller& caller, uint32_t key, std::u16string_view name, Value& value)
{
    OpenKey opened;
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    if (uint32_t rc = check(caller, opened, KEY_QUERY_VALUE))
        return rc;
    return store_.get_value(opened.id, name, value);
}

uint32_t KeyService::set_value(const Caller& caller, uint32_t key, std::u16string_view name, uint32_t type,
                               std::span<const uint8_t> data)
{
    OpenKey opened;
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    if (uint32_t rc = check(caller, opened, KEY_SET_VALUE))
        return rc;
    return store_.set_value(opened.id, name, type, data);
}

uint32_t KeyService::delete_value(const Caller& caller, uint32_t key, std::u16string_view name)
{
    OpenKey opened;
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    if (uint32_t rc = check(caller, opened, KEY_SET_VALUE))
        return rc;
    return store_.delete_value(opened.id, name);
}

uint32_t KeyService::enum_key(const Caller& caller, uint32_t key, uint32_t index, Subkey& subkey)
{
    OpenKey opened;
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    if (uint32_t rc = check(caller, opened, KEY_ENUMERATE_SUB_KEYS))
        return rc;
    return store_.enum_key(opened.id, index, subkey);
}

uint32_t KeyService::enum_value(const Caller& caller, uint32_t key, uint32_t index, Value& value)
{
    OpenKey opened;
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    // Listing values needs the same right as reading one, since the result carries the value's
    // data.
    if (uint32_t rc = check(caller, opened, KEY_QUERY_VALUE))
        return rc;
    return store_.enum_value(opened.id, index, value);
}

uint32_t KeyService::query_info(const Caller& caller, uint32_t key, KeyInfo& info)
{
    OpenKey opened;
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    if (uint32_t rc = check(caller, opened, KEY_QUERY_VALUE))
        return rc;
    return store_.query_info(opened.id, info);
}

uint32_t KeyService::flush_key(const Caller& caller, uint32_t key)
{
    // Every change is durable when it is made; there is nothing to write.
    OpenKey opened;
    // The handle must be valid, but no particular right is needed.
    if (uint32_t rc = find(caller, key, opened))
        return rc;
    return store_.key_exists(opened.id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Drops all handles of the process at once. Systems reuse process ids, so a table left behind
// would pass to a later process with the same pid. An unknown pid is ignored.
void KeyService::process_exited(uint32_t pid)
{
    std::lock_guard lock(mutex_);
    processes_.erase(pid);
}

size_t KeyService::open_handles(uint32_t pid)
{
    std::lock_guard lock(mutex_);
    // Uses find and not the index operator, so asking about an unknown pid does not create a table
    // for it.
    auto process = processes_.find(pid);
    return process == processes_.end() ? 0 : process->second.keys.size();
}

}  // namespace vnx2::registry
