// The keys and values a new machine's registry starts with: Windows XP's
// own that programs read by hand (versions, folders, code pages, the
// computer name, the user's international settings and shell folders).
#pragma once

#include "registry/store/registry_store.h"

#include <cstdint>
#include <string>

namespace vnx2::registry {

struct MachineIdentity {
    std::u16string computer_name = u"VNX2-PC";
    uint32_t ansi_code_page = 1251;
    uint32_t oem_code_page = 866;
    uint32_t locale = 0x0419;
    std::u16string user_name = u"User";
    std::u16string user_sid;
    uint32_t version_major = 5;
    uint32_t version_minor = 1;
    uint32_t version_build = 2600;
    std::u16string service_pack = u"Service Pack 2";
};

// Writes the standard keys in one transaction, once per registry file:
// a registry that has them already is left as it is.
uint32_t install_standard_keys(RegistryStore& store, const MachineIdentity& identity);

}  // namespace vnx2::registry
