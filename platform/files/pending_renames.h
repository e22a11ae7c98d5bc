// PendingFileRenameOperations: the file operations MoveFileExW delays until
// the machine restarts, as a REG_MULTI_SZ of pairs in the Session Manager
// key: "\??\" + source, then "\??\" + target ("!" first when the target may
// be replaced) or an empty string for a deletion. Header-only: clients
// append entries, the server carries them out at boot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vnx2::files {

inline constexpr char16_t kSessionManagerKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char16_t kPendingRenamesValue[] = u"PendingFileRenameOperations";

struct PendingRename {
    std::u16string source;  // as recorded, "\??\C:\..."
    std::u16string target;  // as recorded: "", "\??\C:\..." or "!\??\C:\..."
};

inline std::u16string nt_path(std::u16string_view windows_path) { return u"\\??\\" + std::u16string(windows_path); }

// The Windows path of a recorded name, without "!" and "\??\".
inline std::u16string windows_path_of_entry(std::u16string_view entry)
{
    if (!entry.empty() && entry[0] == u'!')
        entry.remove_prefix(1);
    if (entry.substr(0, 4) == u"\\??\\")
        entry.remove_prefix(4);
    return std::u16string(entry);
}

inline bool replaces_target(std::u16string_view target) { return !target.empty() && target[0] == u'!'; }

// Pairs of a REG_MULTI_SZ value's characters; an empty source ends the list.
inline std::vector<PendingRename> parse_pending_renames(std::u16string_view data)
{
    std::vector<PendingRename> out;
    size_t at = 0;
    auto next = [&](std::u16string& text) {
        size_t end = data.find(u'\0', at);
        if (end == std::u16string_view::npos)
            end = data.size();
        text.assign(data.substr(at, end - at));
        at = end + 1;
    };
    while (at < data.size()) {
        PendingRename entry;
        next(entry.source);
        if (entry.source.empty())
            break;
        if (at <= data.size())
            next(entry.target);
        out.push_back(std::move(entry));
    }
    return out;
}

inline std::u16string format_pending_renames(const std::vector<PendingRename>& entries)
{
    std::u16string out;
    for (const auto& entry : entries) {
        out += entry.source;
        out += u'\0';
        out += entry.target;
        out += u'\0';
    }
    out += u'\0';
    return out;
}

}  // namespace vnx2::files
