/*
 * Keeps a directory of machines as small text files in a shared host folder, one per computer.
 * Registering writes an entry of two lines, address and then root; the lookups read entries back,
 * one straight by file name and the other by scanning the folder for an address. File names are
 * upper-case computer names, which makes the lookup by name ignore case. Nothing here removes an
 * entry, so finding one does not prove that the machine is running.
 */
#include "machine/config/network.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace vnx2::machine {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Computer names are letters, digits, '-' and '_': nothing that leaves
// the folder.
bool plain_name(const std::string& name)
{
    return !name.empty() && name.size() <= 15 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

std::optional<NetworkComputer> read_entry(const fs::path& file)
{
    std::ifstream in(file);
    NetworkComputer computer;
    computer.name = file.filename().string();
    // Both lines are required. A file that does not exist fails at the first getline, so an
    // unknown name ends here too.
    if (!std::getline(in, computer.address) || !std::getline(in, computer.root))
        return std::nullopt;
    return computer;
}

}  // namespace

bool register_computer(const std::string& root, const MachineConfig& config, std::string& error)
{
    if (config.network.empty())
        return true;
    std::error_code ec;
    fs::path folder = fs::path(config.network) / "computers";
    // The error is not tested here: without the folder, opening the temporary file fails and is
    // reported below.
    fs::create_directories(folder, ec);
    fs::path entry = folder / upper(config.computer_name);
    fs::path temp = entry;
    // computer_at skips this extension, and a valid computer name has no dot, so the two cannot
    // clash.
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << config.address << "\n" << root << "\n";
        if (!out) {
            error = temp.string() + ": cannot be written";
            return false;
        }
    }
    fs::rename(temp, entry, ec);
    if (ec) {
        error = entry.string() + ": " + ec.message();
        return false;
    }
    return true;
}

std::optional<NetworkComputer> find_computer(const std::string& network, const std::string& name)
{
    if (network.empty() || !plain_name(name))
        return std::nullopt;
    return read_entry(fs::path(network) / "computers" / upper(name));
}

std::optional<NetworkComputer> computer_at(const std::string& network, const std::string& address)
{
    if (network.empty() || address.empty())
        return std::nullopt;
    std::error_code ec;
    // With an error code, a missing folder gives an empty range instead of an exception.
    for (const auto& item : fs::directory_iterator(fs::path(network) / "computers", ec)) {
        if (item.path().extension() == ".new")
            continue;
        auto computer = read_entry(item.path());
        if (computer && computer->address == address)
            return computer;
    }
    return std::nullopt;
}

}  // namespace vnx2::machine
