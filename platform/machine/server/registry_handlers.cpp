// Requests on registry keys, and the registry's part of the machine's boot.
#include "machine/server/boot.h"
#include "machine/server/handlers.h"
#include "machine/server/server.h"

#include "registry/service/key_service.h"
#include "registry/service/standard_keys.h"
#include "registry/store/registry_store.h"

#include <winerror.h>

#include <time.h>

#include <memory>
#include <stdexcept>

namespace vnx2::server {
namespace {

// Nanoseconds on a clock that changes to the wall time do not move, so differences between two
// readings are true elapsed time.
int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The store and the key handles of the machine's processes.
class RegistrySubsystem : public Subsystem {
public:
    // The exit hook is registered before boot() has run, so it has to allow for `keys_` still
    // being null. It captures `this`, so the subsystem must outlive any call of the hook.
    explicit RegistrySubsystem(Server& server) : server_(server)
    {
        server.on_process_exit([this](uint32_t pid) {
            if (keys_)
                keys_->process_exited(pid);
        });
    }

    // Opens the store, gives it the machine's clock and user, writes the standard keys, and only
    // then creates the key service. The clock and user are therefore in place before the first
    // keys are written. On failure `error` is filled and `keys_` stays null.
    bool boot(std::string& error)
    {
        store_ = registry::RegistryStore::open(machine::registry_path(server_.root()), error);
        if (!store_)
            return false;
        auto info = server_.machine_info(true);
        // Last-write times on the machine clock, as the machine's programs see time.
        store_->set_clock([boot_ns = info.boot_monotonic_ns, boot_ft = info.boot_filetime, scale = info.time_scale] {
            // Scaled nanoseconds divided by 100 give FILETIME units. With a scale of 10, 2 seconds
            // of real time become 200,000,000 units, so the machine's clock has moved on 20
            // seconds.
            return boot_ft + static_cast<int64_t>(static_cast<double>(monotonic_ns() - boot_ns) * scale) / 100;
        });
        store_->set_current_user(info.user_sid);

        const auto& config = server_.config();
        registry::MachineIdentity identity;
        identity.computer_name = info.computer_name;
        identity.ansi_code_page = config.ansi_code_page;
        identity.oem_code_page = config.oem_code_page;
        identity.locale = config.locale;
        identity.user_name = info.user_name;
        identity.user_sid = info.user_sid;
        identity.version_major = config.version_major;
        identity.version_minor = config.version_minor;
        identity.version_build = config.version_build;
        identity.service_pack = info.service_pack;
        // Any nonzero code means failure and stops the boot.
        if (uint32_t rc = registry::install_standard_keys(*store_, identity)) {
            // The message takes its path and last error from the store, so it is built before the
            // store is released.
            error = store_->path() + ": cannot write the standard keys (error " + std::to_string(rc) + "): " +
                    store_->last_error();
            store_.reset();
            return false;
        }
        keys_ = std::make_unique<registry::KeyService>(*store_, info.user_sid);
        return true;
    }

    // Throws instead of returning a dangling reference when boot() has not run or has failed,
    // since `store_` is null in both cases.
    registry::RegistryStore& store()
    {
        if (!store_)
            throw std::logic_error("the registry is used before the machine booted");
        return *store_;
    }

    // Requests may only come after a successful boot: the server does not
    // listen before.
    registry::KeyService& keys() { return *keys_; }

private:
    Server& server_;
    // Declared before `keys_`, which is built on a reference to the store: members are destroyed
    // in reverse order, so the service goes first.
    std::unique_ptr<registry::RegistryStore> store_;
    std::unique_ptr<registry::KeyService> keys_;
};

registry::KeyService& keys(Session& s) { return s.server.subsystem<RegistrySubsystem>().keys(); }
// Built anew for each request from the session, so the pid is the one Hello stored there and not
// something the request's arguments can choose.
registry::Caller caller(Session& s) { return {s.pid, s.administrator()}; }

}  // namespace

bool boot_registry(Server& server, std::string& error) { return server.subsystem<RegistrySubsystem>().boot(error); }

registry::RegistryStore& registry_store(Server& server) { return server.subsystem<RegistrySubsystem>().store(); }

// Like the other key requests, this passes the service's result code back as `status`; a failure
// is an ordinary reply, not an exception. The new handle is written straight into the reply.
protocol::OpenKey::Reply handle(Session& s, protocol::OpenKey::Args& a)
{
    protocol::OpenKey::Reply reply;
    reply.status = keys(s).open_key(caller(s), a.parent, a.subkey, a.access, reply.key);
    return reply;
}

// Besides the handle, the service fills `created` in the reply.
protocol::CreateKey::Reply handle(Session& s, protocol::CreateKey::Args& a)
{
    protocol::CreateKey::Reply reply;
    reply.status = keys(s).create_key(caller(s), a.parent, a.subkey, a.access, reply.key, reply.created);
    return reply;
}

protocol::CloseKey::Reply handle(Session& s, protocol::CloseKey::Args& a)
{
    protocol::CloseKey::Reply reply;
    reply.status = keys(s).close_key(caller(s), a.key);
    return reply;
}

// The key to delete is named by a parent handle and a subkey path, not by a handle of its own.
protocol::DeleteKey::Reply handle(Session& s, protocol::DeleteKey::Args& a)
{
    protocol::DeleteKey::Reply reply;
    reply.status = keys(s).delete_key(caller(s), a.parent, a.subkey);
    return reply;
}

// A value larger than the client's limit still succeeds, but without its data. For 10 bytes and a
// max_data of 4, the reply has size 10 and empty data, so the client can tell that its buffer is
// too small and how much it needs.
protocol::QueryValue::Reply handle(Session& s, protocol::QueryValue::Args& a)
{
    protocol::QueryValue::Reply reply;
    registry::Value value;
    reply.status = keys(s).query_value(caller(s), a.key, a.name, value);
    if (reply.status == ERROR_SUCCESS) {
        reply.type = value.type;
        // Read before the data is moved out, after which the vector's size could no longer be
        // relied on.
        reply.size = static_cast<uint32_t>(value.data.size());
        if (value.data.size() <= a.max_data)
            reply.data = std::move(value.data);
    }
    return reply;
}

protocol::SetValue::Reply handle(Session& s, protocol::SetValue::Args& a)
{
    protocol::SetValue::Reply reply;
    reply.status = keys(s).set_value(caller(s), a.key, a.name, a.type, a.data);
    return reply;
}

protocol::DeleteValue::Reply handle(Session& s, protocol::DeleteValue::Args& a)
{
    protocol::DeleteValue::Reply reply;
    reply.status = keys(s).delete_value(caller(s), a.key, a.name);
    return reply;
}

// Name and write time are copied only on success; on an error, such as an index the service
// refuses, they keep their defaults.
protocol::EnumKey::Reply handle(Session& s, protocol::EnumKey::Args& a)
{
    protocol::EnumKey::Reply reply;
    registry::Subkey subkey;
    reply.status = keys(s).enum_key(caller(s), a.key, a.index, subkey);
    if (reply.status == ERROR_SUCCESS) {
        reply.name = std::move(subkey.name);
        reply.last_write = subkey.last_write;
    }
    return reply;
}

// Follows the same size rule as QueryValue: name, type and full size are returned even when the
// data exceeds max_data and is left out.
protocol::EnumValue::Reply handle(Session& s, protocol::EnumValue::Args& a)
{
    protocol::EnumValue::Reply reply;
    registry::Value value;
    reply.status = keys(s).enum_value(caller(s), a.key, a.index, value);
    if (reply.status == ERROR_SUCCESS) {
        reply.name = std::move(value.name);
        reply.type = value.type;
        reply.size = static_cast<uint32_t>(value.data.size());
        if (value.data.size() <= a.max_data)
            reply.data = std::move(value.data);
    }
    return reply;
}

// The counts and maximum lengths let a client size its buffers before it enumerates. They describe
// the key at this moment, so a later change can make them too small.
protocol::QueryInfoKey::Reply handle(Session& s, protocol::QueryInfoKey::Args& a)
{
    protocol::QueryInfoKey::Reply reply;
    registry::KeyInfo info;
    reply.status = keys(s).query_info(caller(s), a.key, info);
    if (reply.status == ERROR_SUCCESS) {
        reply.subkeys = info.subkeys;
        reply.max_subkey_name = info.max_subkey_name;
        reply.values = info.values;
        reply.max_value_name = info.max_value_name;
        reply.max_value_data = info.max_value_data;
        reply.last_write = info.last_write;
    }
    return reply;
}

protocol::FlushKey::Reply handle(Session& s, protocol::FlushKey::Args& a)
{
    protocol::FlushKey::Reply reply;
    reply.status = keys(s).flush_key(caller(s), a.key);
    return reply;
}

}  // namespace vnx2::server
