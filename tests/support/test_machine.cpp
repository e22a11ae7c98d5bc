/*
 * Keeps a machine in a temporary folder on the host and controls its server through the machine
 * client functions. The constructor fills the configuration from the options, creates the
 * machine's folder and then points the process at it through the VNX2_MACHINE environment
 * variable, so one machine at a time is current for the whole process. host_path turns Windows
 * paths into host paths under drive_c, and copy_in and install_binary build on it. Restarting and
 * changing the administrator setting both go through stop first.
 */
#include "test_machine.h"

#include "common/utf.h"
#include "machine/client/control.h"
#include "machine/config/machine_config.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vnx2::test {

TestMachine::TestMachine(MachineOptions options) : options_(std::move(options))
{
    // mkdtemp writes the chosen name over the X's in place, so base names the real folder
    // afterwards.
    std::string base = fs::temp_directory_path().string() + "/vnx2-test-XXXXXX";
    if (!::mkdtemp(base.data()))
        throw std::runtime_error("cannot create a temporary folder");
    root_ = base + "/machine";
    machine::MachineConfig config;
    config.administrator = options_.administrator;
    config.time_scale = options_.time_scale;
    config.computer_name = options_.computer_name;
    config.address = options_.address;
    config.user_name = options_.user_name;
    config.network = options_.network;
    std::string error;
    if (!machine::create_machine_folder(root_, config, error))
        throw std::runtime_error(error);
    use();
}

TestMachine::~TestMachine()
{
    std::string error;
    machine::stop_machine(root_, error);
    // root_ is one level below the folder mkdtemp made, so the parent is what goes; errors are
    // dropped because a destructor must not throw.
    std::error_code ec;
    fs::remove_all(fs::path(root_).parent_path(), ec);
}

void TestMachine::use() const { ::setenv("VNX2_MACHINE", root_.c_str(), 1); }

std::string TestMachine::host_path(std::u16string_view windows_path) const
{
    std::string path = to_utf8(windows_path);
    if (path.size() >= 2 && path[1] == ':')
        path = path.substr(2);
    for (auto& c : path)
        if (c == '\\')
            c = '/';
    // C:\Temp\a.txt becomes root_/drive_c/Temp/a.txt; a path without a leading slash gets one.
    return root_ + "/drive_c" + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void TestMachine::copy_in(const std::string& host_file, std::u16string_view windows_path) const
{
    fs::path target = host_path(windows_path);
    fs::create_directories(target.parent_path());
    fs::copy_file(host_file, target, fs::copy_options::overwrite_existing);
}

void TestMachine::install_binary(const std::string& file_name, std::u16string_view windows_path) const
{
    std::string source = bin_dir() + "/" + file_name;
    if (!fs::exists(source))
        source = test_bin_dir() + "/" + file_name;
    copy_in(source, windows_path);
}

void TestMachine::stop()
{
    std::string error;
    if (!machine::stop_machine(root_, error))
        throw std::runtime_error(error);
}

void TestMachine::restart()
{
    stop();
    std::string error;
    if (!machine::start_machine(root_, error))
        throw std::runtime_error(error);
}

void TestMachine::set_administrator(bool administrator)
{
    stop();
    // The saved configuration is loaded and only this field changed, so the other settings
    // survive.
    machine::MachineConfig config;
    std::string error;
    if (!machine::load_machine_config(root_, config, error))
        throw std::runtime_error(error);
    config.administrator = options_.administrator = administrator;
    if (!machine::save_machine_config(root_, config, error) || !machine::start_machine(root_, error))
        throw std::runtime_error(error);
}

std::string TestMachine::bin_dir()
{
    const char* env = std::getenv("VNX2_BIN");
    return env ? env : VNX2_DEFAULT_BIN_DIR;
}

std::string TestMachine::test_bin_dir() { return VNX2_DEFAULT_TEST_BIN_DIR; }

}  // namespace vnx2::test
