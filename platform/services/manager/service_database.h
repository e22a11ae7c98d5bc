// The service database as Windows keeps it: one key per service under
// HKLM\SYSTEM\CurrentControlSet\Services with the values Type, Start,
// ErrorControl, ImagePath, DisplayName, Group, DependOnService,
// DependOnGroup and ObjectName. Setup and the trouble shooter read these
// keys by hand, so everything the manager knows of a configuration lives
// here; only the running state stays in the server.
#pragma once

#include "registry/store/registry_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vnx2::services {

inline constexpr std::u16string_view kServicesKey = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";

struct ServiceConfig {
    std::u16string name;  // the key's name, as stored
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t error_control = 0;
    std::u16string image_path;
    std::u16string display_name;
    std::u16string group;
    std::vector<std::u16string> depend_on_service;
    std::vector<std::u16string> depend_on_group;
    std::u16string object_name;
    bool marked_for_delete = false;  // DeleteFlag
};

class ServiceDatabase {
public:
    explicit ServiceDatabase(registry::RegistryStore& store) : store_(store) {}

    // Every key below Services that is a service (has a Type), in name
    // order ignoring case.
    std::vector<ServiceConfig> all();
    // The service of that name (case ignored), or nothing.
    std::optional<ServiceConfig> find(std::u16string_view name);

    // Writes every value of `config` into its key (created when new) in one
    // transaction; values that are empty are removed.
    uint32_t write(const ServiceConfig& config);
    uint32_t mark_for_delete(const std::u16string& name);
    uint32_t remove(const std::u16string& name);
    // The Enum key a legacy driver's start leaves: Root\LEGACY_<NAME>\0000.
    uint32_t write_legacy_enum(const std::u16string& name);

    // HKLM\...\Control\ServiceGroupOrder "List", the order of groups at boot.
    std::vector<std::u16string> group_order();

private:
    std::optional<ServiceConfig> read(const std::u16string& name);
    std::u16string key_of(std::u16string_view name) const;

    registry::RegistryStore& store_;
};

// A driver's image given as a full DOS path ("C:\...") takes the NT form
// "\??\C:\..." as the real manager stores it; other forms stay as given.
std::u16string driver_image_path(const std::u16string& path);

// REG_MULTI_SZ bytes from strings and back.
std::vector<uint8_t> multi_sz_bytes(const std::vector<std::u16string>& strings);
std::vector<std::u16string> multi_sz_strings(const std::vector<uint8_t>& data);

}  // namespace vnx2::services
