// A machine for one test: a folder under the temporary directory with its
// own server, which the test process joins. Stopped and removed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vnx2::test {

struct MachineOptions {
    bool administrator = true;
    double time_scale = 50;  // 1-second polls take 20 ms
    std::string computer_name = "TESTPC";
    std::string address = "127.0.0.2";
    std::string user_name = "Tester";
    std::string network;  // host folder of the network it joins, if any
};

class TestMachine {
public:
    explicit TestMachine(MachineOptions options = {});
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const std::string& root() const { return root_; }

    // Host path of a Windows path on drive C: (case as given).
    std::string host_path(std::u16string_view windows_path) const;

    // Copies a host file onto the machine, creating its folders.
    void copy_in(const std::string& host_file, std::u16string_view windows_path) const;

    // Copies a program or library of the build (from bin_dir()) onto the
    // machine as `windows_path`.
    void install_binary(const std::string& file_name, std::u16string_view windows_path) const;

    // Stops the machine and boots it again (delayed file operations run).
    void restart();
    // Restarts the machine with its user an administrator or not.
    void set_administrator(bool administrator);
    void stop();

    // Points this process at the machine (done by the constructor).
    void use() const;

    // Folder of the build's programs and libraries.
    static std::string bin_dir();
    // Folder of the test programs.
    static std::string test_bin_dir();

private:
    std::string root_;
    MachineOptions options_;
};

}  // namespace vnx2::test
