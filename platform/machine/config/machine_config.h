// machine.ini: the settings of one machine, and the layout of a new
// machine's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::machine {

struct MachineConfig {
    std::string computer_name = "VNX2-PC";
    std::string address = "127.0.0.2";
    uint32_t ansi_code_page = 1251;
    uint32_t oem_code_page = 866;
    uint32_t locale = 0x0419;
    std::string user_name = "User";
    bool administrator = true;
    double time_scale = 1.0;
    uint32_t version_major = 5;
    uint32_t version_minor = 1;
    uint32_t version_build = 2600;
    std::string service_pack = "Service Pack 2";
    // Host folder shared by the machines of one network (empty: alone).
    std::string network;
};

// Reads <root>/machine.ini. On failure returns false and sets `error` to a
// message that names the file and the problem.
bool load_machine_config(const std::string& root, MachineConfig& config, std::string& error);

// Writes <root>/machine.ini (atomically, through a temporary file).
bool save_machine_config(const std::string& root, const MachineConfig& config, std::string& error);

// Creates a new machine folder: machine.ini, drive_c with the Windows
// folders and the user's profile, devices/ and logs/. Refuses a folder that
// already holds a machine.
bool create_machine_folder(const std::string& root, const MachineConfig& config, std::string& error);

// Folders of drive C: that a new machine has, as Windows paths below C:\.
const std::vector<std::string>& standard_folders(const std::string& user_name);

// The SID string of the machine user's hive under HKEY_USERS.
std::string user_sid(const MachineConfig& config);

// Host path of the server's socket, lock and registry inside a machine folder.
std::string socket_path(const std::string& root);
std::string lock_path(const std::string& root);
std::string registry_path(const std::string& root);

}  // namespace vnx2::machine
