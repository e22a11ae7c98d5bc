// The machine's own state of its files: the attributes Windows keeps
// (read-only, hidden, system, archive ...) and creation times. The host's
// permissions cannot carry them (tests run as root), so the machine server
// keeps them per path below the drive's folder, in a journal file of the
// machine folder that survives restarts. Header-only for the server and
// its tests; not thread-safe (the server holds its lock).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace vnx2::files {

struct FileState {
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_* the platform keeps (no DIRECTORY)
    int64_t creation_time = 0;  // machine FILETIME; 0 = not kept
};

// The journal has one record a line, fields separated by tabs (no Windows
// name holds a tab or a line end):
//   S <attributes hex> <creation ns> <path>   state of a path
//   D <path>                                  the path and all below it are gone
//   M <path> <new path>                       the path and all below it moved
class AttributeStore {
public:
    explicit AttributeStore(std::string journal) : journal_(std::move(journal))
    {
        load();
        compact();
    }
    ~AttributeStore()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    AttributeStore(const AttributeStore&) = delete;
    AttributeStore& operator=(const AttributeStore&) = delete;

    std::optional<FileState> find(const std::string& path) const
    {
        auto it = entries_.find(path);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }

    void set(const std::string& path, FileState state)
    {
        entries_[path] = state;
        char head[64];
        std::snprintf(head, sizeof head, "S\t%x\t%lld\t", state.attributes, static_cast<long long>(state.creation_time));
        append(head + path);
    }

    void remove_tree(const std::string& path)
    {
        if (erase_tree(path))
            append("D\t" + path);
    }

    void move_tree(const std::string& from, const std::string& to)
    {
        if (from == to)
            return;
        bool had_target = erase_tree(to);
        if (move_entries(from, to) || had_target)
            append("M\t" + from + "\t" + to);
    }

    size_t size() const { return entries_.size(); }

private:
    static bool below(const std::string& path, const std::string& folder)
    {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
    }

    bool erase_tree(const std::string& path)
    {
        bool any = entries_.erase(path) > 0;
        for (auto it = entries_.lower_bound(path + "/"); it != entries_.end() && below(it->first, path);) {
            it = entries_.erase(it);
            any = true;
        }
        return any;
    }

    bool move_entries(const std::string& from, const std::string& to)
    {
        std::map<std::string, FileState> moved;
        if (auto it = entries_.find(from); it != entries_.end()) {
            moved[to] = it->second;
            entries_.erase(it);
        }
        for (auto it = entries_.lower_bound(from + "/"); it != entries_.end() && below(it->first, from);) {
            moved[to + it->first.substr(from.size())] = it->second;
            it = entries_.erase(it);
        }
        bool any = !moved.empty();
        entries_.merge(moved);
        return any;
    }

    void load()
    {
        std::ifstream in(journal_);
        std::string line;
        while (std::getline(in, line)) {
            // A torn last line (a crash while appending) is dropped.
            if (in.eof())
                break;
            std::istringstream fields(line);
            std::string kind, a, b, c;
            if (!std::getline(fields, kind, '\t'))
                continue;
            if (kind == "S" && std::getline(fields, a, '\t') && std::getline(fields, b, '\t') &&
                std::getline(fields, c) && !c.empty()) {
                FileState state;
                state.attributes = static_cast<uint32_t>(std::strtoul(a.c_str(), nullptr, 16));
                state.creation_time = std::strtoll(b.c_str(), nullptr, 10);
                entries_[c] = state;
            } else if (kind == "D" && std::getline(fields, a) && !a.empty()) {
                erase_tree(a);
            } else if (kind == "M" && std::getline(fields, a, '\t') && std::getline(fields, b) && !b.empty()) {
                erase_tree(b);
                move_entries(a, b);
            }
        }
    }

    // Rewrites the journal as the states alone, through a temporary file.
    void compact()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        std::string temporary = journal_ + ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (const auto& [path, state] : entries_) {
                char head[64];
                std::snprintf(head, sizeof head, "S\t%x\t%lld\t", state.attributes,
                              static_cast<long long>(state.creation_time));
                out << head << path << '\n';
            }
            if (!out)
                return;
        }
        if (std::rename(temporary.c_str(), journal_.c_str()) != 0)
            return;
        records_ = entries_.size();
        fd_ = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }

    void append(const std::string& record)
    {
        if (fd_ < 0)
            fd_ = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return;
        std::string line = record + "\n";
        // One write a record, so that a crash leaves at most a torn last line.
        if (::write(fd_, line.data(), line.size()) < 0)
            return;
        if (++records_ > 4096 && records_ > 4 * entries_.size())
            compact();
    }

    std::string journal_;
    std::map<std::string, FileState> entries_;
    int fd_ = -1;
    size_t records_ = 0;
};

}  // namespace vnx2::files
