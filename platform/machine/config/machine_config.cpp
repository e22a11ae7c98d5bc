/*
 * Reads, checks and writes a machine's settings file, and lays out the folder tree of a new
 * machine. Loading runs line by line through a table of setters that convert and check one value
 * apiece into a private copy, and the caller's config changes only after the whole file has
 * passed. Saving builds the full text in memory, writes it to a sibling file and renames that over
 * the old one. Creating a machine makes the directories first and ends with the save, so
 * machine.ini appears after the tree exists and a run that failed halfway can be repeated.
 */
#include "machine/config/machine_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace vnx2::machine {
namespace {

// The reverse search gives the last non-blank character, and base() turns it into the position
// just after it, where the tail to erase starts. An all-blank string is already empty after the
// first erase.
std::string trim(std::string s)
{
    // isspace is undefined for negative values, so bytes above 127 must arrive as unsigned char.
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
    s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
    return s;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Succeeds only when the whole text is one number that fits: "12x", "-1", "+5" and the empty
// string all fail. A failed call may still have changed value ("12x" leaves 12), so the caller
// must discard it.
bool parse_uint(const std::string& text, uint32_t& value, int base = 10)
{
    std::string t = text;
    // from_chars does not accept a 0x prefix, so "0x0419" is cut to "0419", which gives 1049. A
    // bare "0x" is left whole and fails at the 'x'.
    if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    return ec == std::errc() && p == t.data() + t.size() && !t.empty();
}

bool valid_computer_name(const std::string& name)
{
    // 15 characters is the NetBIOS limit. The name also becomes a file name in the network folder,
    // so '/' and '.' must not pass.
    if (name.empty() || name.size() > 15)
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

bool valid_address(const std::string& address)
{
    // Each machine of a network has its own loopback address.
    unsigned a, b, c, d;
    char extra;
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4)
        return false;
    return a == 127 && b < 256 && c < 256 && d < 256;
}

}  // namespace

bool load_machine_config(const std::string& root, MachineConfig& config, std::string& error)
{
    std::string path = root + "/machine.ini";
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read (is this a machine folder? create one with `vnx2 machine create`)";
        return false;
    }
    // Starts from the struct's defaults, so a setting missing from the file keeps its default; a
    // repeated one takes its last value.
    MachineConfig result;
    using Setter = std::function<bool(const std::string&)>;
    // Keys must be lower case, because the lookup below lowers the name it finds. Setters may
    // store a value before refusing it, since a refusal discards the whole result.
    std::map<std::string, Setter> setters = {
        {"computer name", [&](const std::string& v) {
             std::string up = v;
             for (auto& c : up)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             result.computer_name = up;
             return valid_computer_name(up);
         }},
        {"address", [&](const std::string& v) { result.address = v; return valid_address(v); }},
        {"network", [&](const std::string& v) { result.network = v; return !v.empty() && v[0] == '/'; }},
        {"ansi code page", [&](const std::string& v) { return parse_uint(v, result.ansi_code_page); }},
        {"oem code page", [&](const std::string& v) { return parse_uint(v, result.oem_code_page); }},
        {"locale", [&](const std::string& v) { return parse_uint(v, result.locale, 16); }},
        {"user name", [&](const std::string& v) { result.user_name = v; return !v.empty() && v.size() <= 20; }},
        {"administrator", [&](const std::string& v) {
             auto l = lower(v);
             if (l == "yes" || l == "true" || l == "1")
                 result.administrator = true;
             else if (l == "no" || l == "false" || l == "0")
                 result.administrator = false;
             else
                 return false;
             return true;
         }},
        {"time scale", [&](const std::string& v) {
             char* end = nullptr;
             double d = std::strtod(v.c_str(), &end);
             result.time_scale = d;
             // An empty value converts to 0 and is refused by the lower bound; "nan" fails both
             // comparisons and "inf" the upper one. The check on end refuses trailing text such as
             // "2x".
             return end && *end == '\0' && d >= 0.001 && d <= 10000;
         }},
        {"windows version", [&](const std::string& v) {
             // All three parts are required: "5.1.2600" converts three numbers, while "5.1"
             // converts two and is refused.
             return std::sscanf(v.c_str(), "%u.%u.%u", &result.version_major, &result.version_minor,
                                &result.version_build) == 3;
         }},
        {"service pack", [&](const std::string& v) { result.service_pack = v; return true; }},
    };
    std::string line;
    int number = 0;
    bool in_section = false;
    bool seen_section = false;
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so that messages give the line an
        // editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string t = trim(line);
        // A comment takes a whole line. A ';' after a value stays part of it, so "locale = 0419 ;
        // x" is a bad value.
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        auto where = path + ":" + std::to_string(number) + ": ";
        if (t.front() == '[') {
            // A lone "[" fails here too, so the substr below has at least the two brackets to
            // remove.
            if (t.back() != ']') {
                error = where + "damaged section header \"" + t + "\"";
                return false;
            }
            // Case and inner blanks do not matter: "[ Machine ]" opens the section as well. Any
            // other header closes it.
            in_section = lower(trim(t.substr(1, t.size() - 2))) == "machine";
            seen_section = seen_section || in_section;
            continue;
        }
        // Lines of other sections are passed over before any check, so they need not even hold a
        // '='.
        if (!in_section)
            continue;
        // The first '=' splits the line, so a value may contain more of them: "a = b = c" gives
        // the value "b = c".
        auto eq = t.find('=');
        if (eq == std::string::npos) {
            error = where + "expected \"name = value\", found \"" + t + "\"";
            return false;
        }
        std::string key = lower(trim(t.substr(0, eq)));
        std::string value = trim(t.substr(eq + 1));
        auto it = setters.find(key);
        // An unknown name is an error, so that a misspelt setting does not silently leave the
        // default in force.
        if (it == setters.end()) {
            error = where + "unknown setting \"" + key + "\"";
            return false;
        }
        if (!it->second(value)) {
            error = where + "bad value \"" + value + "\" for \"" + key + "\"";
            return false;
        }
    }
    // Without this check an empty file would load as a machine made of defaults.
    if (!seen_section) {
        error = path + ": no [machine] section";
        return false;
    }
    config = result;
    return true;
}

bool save_machine_config(const std::string& root, const MachineConfig& c, std::string& error)
{
    std::ostringstream out;
    char locale[16];
    // Has to stay hexadecimal, because load_machine_config reads this setting in base 16: the
    // default goes out as 0419 and comes back as the same number.
    std::snprintf(locale, sizeof locale, "%04X", c.locale);
    // The names written here must match the keys of the setter table, or the saved file will not
    // load again.
    out << "; A simulated Windows computer.\n"
        << "[machine]\n"
        << "computer name = " << c.computer_name << "\n"
        << "address = " << c.address << "\n"
        << "ansi code page = " << c.ansi_code_page << "\n"
        << "oem code page = " << c.oem_code_page << "\n"
        << "locale = " << locale << "\n"
        << "user name = " << c.user_name << "\n"
        << "administrator = " << (c.administrator ? "yes" : "no") << "\n"
        << "time scale = " << c.time_scale << "\n"
        << "windows version = " << c.version_major << "." << c.version_minor << "." << c.version_build << "\n"
        << "service pack = " << c.service_pack << "\n";
    // The loader refuses a network that does not begin with '/', so an empty one is left out and
    // loads as empty by default.
    if (!c.network.empty())
        out << "network = " << c.network << "\n";
    std::string path = root + "/machine.ini";
    // Sits in the same folder as the target, since a rename replaces a file in one step only
    // within one file system.
    std::string temp = path + ".new";
    {
        // The inner block closes the file before it is renamed.
        std::ofstream file(temp, std::ios::trunc);
        file << out.str();
        // Flushing brings out write errors, such as a full disk, while the old machine.ini is
        // still in place. A failed open ends up here as well.
        if (!file.flush()) {
            error = temp + ": cannot be written";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    return true;
}

// The list is built once per user name and kept. The returned reference stays valid as other names
// are added, because a std::map does not move its elements.
const std::vector<std::string>& standard_folders(const std::string& user_name)
{
    static std::map<std::string, std::vector<std::string>> cache;
    auto& folders = cache[user_name];
    // A filled list is not empty, so an empty one means that operator[] has just created it.
    if (folders.empty()) {
        std::string profile = "Documents and Settings/" + user_name;
        folders = {
            "WINDOWS",
            "WINDOWS/system32",
            "WINDOWS/system32/drivers",
            "WINDOWS/system32/drivers/etc",
            "WINDOWS/system32/spool",
            "WINDOWS/system32/spool/drivers",
            "WINDOWS/system32/spool/drivers/w32x86",
            "WINDOWS/system32/spool/drivers/w32x86/3",
            "WINDOWS/system32/spool/PRINTERS",
            "WINDOWS/system32/spool/prtprocs",
            "WINDOWS/system32/spool/prtprocs/w32x86",
            "WINDOWS/Temp",
            "WINDOWS/inf",
            "WINDOWS/Help",
            "WINDOWS/Media",
            "WINDOWS/Fonts",
            "Program Files",
            "Program Files/Common Files",
            "Documents and Settings/All Users",
            "Documents and Settings/All Users/Desktop",
            "Documents and Settings/All Users/Start Menu",
            "Documents and Settings/All Users/Start Menu/Programs",
            "Documents and Settings/All Users/Start Menu/Programs/Startup",
            "Documents and Settings/All Users/Application Data",
            "Documents and Settings/All Users/Documents",
            profile,
            profile + "/Desktop",
            profile + "/My Documents",
            profile + "/Application Data",
            profile + "/Local Settings",
            profile + "/Local Settings/Temp",
            profile + "/Local Settings/Application Data",
            profile + "/Start Menu",
            profile + "/Start Menu/Programs",
            profile + "/Start Menu/Programs/Startup",
            profile + "/SendTo",
            profile + "/Recent",
            profile + "/Favorites",
        };
    }
    return folders;
}

bool create_machine_folder(const std::string& root, const MachineConfig& config, std::string& error)
{
    std::error_code ec;
    // Only machine.ini marks a machine: an existing folder without it is accepted, including one
    // left by an unfinished run.
    if (fs::exists(root + "/machine.ini", ec)) {
        error = root + ": already holds a machine (machine.ini exists)";
        return false;
    }
    fs::create_directories(root, ec);
    // Tests the error code and not the return value, which is also false when the directory
    // already exists.
    if (ec) {
        error = root + ": cannot be created: " + ec.message();
        return false;
    }
    for (const auto& sub : {"drive_c", "devices", "logs"}) {
        fs::create_directories(root + "/" + sub, ec);
        if (ec) {
            error = root + "/" + sub + ": " + ec.message();
            return false;
        }
    }
    for (const auto& folder : standard_folders(config.user_name)) {
        // Makes missing parents too, such as "Documents and Settings", which has no entry of its
        // own in the list.
        fs::create_directories(root + "/drive_c/" + folder, ec);
        if (ec) {
            error = root + "/drive_c/" + folder + ": " + ec.message();
            return false;
        }
    }
    // Has to come last, because once machine.ini exists another attempt is refused.
    return save_machine_config(root, config, error);
}

std::string user_sid(const MachineConfig& config)
{
    // A stable per-computer domain part, so that two machines differ.
    uint32_t hash = 2166136261u;
    for (unsigned char c : config.computer_name)
        hash = (hash ^ c) * 16777619u;
    // Only this one number varies, and the user name plays no part. Renaming the computer changes
    // the SID, and with it the name of the user's hive.
    return "S-1-5-21-" + std::to_string(1004336348u ^ hash) + "-1177238915-682003330-1003";
}

std::string socket_path(const std::string& root) { return root + "/server.sock"; }
std::string lock_path(const std::string& root) { return root + "/server.lock"; }
std::string registry_path(const std::string& root) { return root + "/registry.db"; }

}  // namespace vnx2::machine
