/*
 * Works on path text alone, without touching a disk. make_full_path brings a path to one
 * separator, picks a branch for device, network or drive form, and has add_components fold the
 * names into a list that join writes out again. path_kind and file_part_offset then read such full
 * paths, while dos_device_name recognises reserved names in a final component. No state is kept;
 * the current directory is passed in.
 */
#include "files/path_syntax.h"

#include "files/names.h"

#include <vector>

namespace vnx2::files {
namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool starts_with(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool drive_form(std::u16string_view p)
{
    return p.size() >= 2 && p[1] == u':' && fold_upper(p[0]) >= u'A' && fold_upper(p[0]) <= u'Z';
}

// Appends the components of `text` to `out`, folding "." and "..".
// Returns whether `text` ended with a separator after a name.
bool add_components(std::u16string_view text, std::vector<std::u16string>& out)
{
    bool trailing = false;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !is_separator(text[i]))
            ++i;
        if (start == i)
            break;
        std::u16string_view name = text.substr(start, i - start);
        bool followed = i < text.size();
        trailing = false;
        if (name == u".")
            continue;
        if (name == u"..") {
            // With nothing left to remove ".." is ignored, which keeps the path from climbing
            // above its root.
            if (!out.empty())
                out.pop_back();
            continue;
        }
        // "." and ".." are handled before this step, which would otherwise strip them to nothing.
        // A name of dots or spaces only, such as "...", ends up empty and is skipped.
        name = strip_trailing_dots_and_spaces(name);
        if (name.empty())
            continue;
        out.emplace_back(name);
        trailing = followed;
    }
    return trailing;
}

std::u16string join(std::u16string_view head, const std::vector<std::u16string>& components, bool trailing)
{
    std::u16string out(head);
    for (size_t i = 0; i < components.size(); ++i) {
        if (i)
            out += u'\\';
        out += components[i];
    }
    // With no components the callers' head already ends in a backslash, so none is added.
    if (trailing && !components.empty())
        out += u'\\';
    return out;
}

}  // namespace

PathKind path_kind(std::u16string_view full)
{
    // The device prefix also begins with two backslashes, so it must be tested before the network
    // form.
    if (starts_with(full, u"\\\\.\\"))
        return PathKind::Device;
    if (starts_with(full, u"\\\\"))
        return PathKind::Unc;
    return PathKind::Drive;
}

std::u16string dos_device_name(std::u16string_view component)
{
    // Extension and the blanks before it don't count: "con .txt" is cut to "con " and then to
    // "CON".
    size_t end = component.find_first_of(u".:");
    std::u16string_view base = component.substr(0, end == std::u16string_view::npos ? component.size() : end);
    while (!base.empty() && base.back() == u' ')
        base.remove_suffix(1);
    std::u16string name = fold_name(base);
    if (name == u"CON" || name == u"PRN" || name == u"AUX" || name == u"NUL")
        return name;
    // Exactly one digit from 1 to 9 is accepted, so "COM0" and "COM10" are ordinary names.
    if (name.size() == 4 && (starts_with(name, u"COM") || starts_with(name, u"LPT")) && name[3] >= u'1' &&
        name[3] <= u'9')
        return name;
    return {};
}

size_t file_part_offset(std::u16string_view full)
{
    if (full.empty() || is_separator(full.back()))
        return std::u16string_view::npos;
    size_t slash = full.find_last_of(u"\\/");
    size_t offset = slash == std::u16string_view::npos ? 0 : slash + 1;
    // In "C:name" no separator precedes the name, so the offset moves past the drive to 2. For
    // "C:" alone that equals the length, and the result is npos.
    if (drive_form(full) && offset < 2)
        offset = 2;
    return offset < full.size() ? offset : std::u16string_view::npos;
}

DWORD make_full_path(std::u16string_view path, std::u16string_view current_directory, std::u16string& full)
{
    // `full` is cleared first, so it is empty after every error return.
    full.clear();
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    // Host paths ("/etc/passwd") never reach the machine's drives.
    if (path[0] == u'/' && !(path.size() > 1 && is_separator(path[1])))
        return ERROR_ACCESS_DENIED;
    // Slashes are unified only after the host path test above, since "/etc" and "\etc" would look
    // the same afterwards.
    std::u16string p(path);
    for (auto& c : p)
        if (c == u'/')
            c = u'\\';
    if (starts_with(p, u"\\\\?\\")) {
        // "\\?\UNC\srv\share" becomes "\\srv\share" and "\\?\C:\a" becomes "C:\a". Both then go
        // through the usual folding.
        p = starts_with(p, u"\\\\?\\UNC\\") ? u"\\\\" + p.substr(8) : p.substr(4);
    } else if (starts_with(p, u"\\\\.\\")) {
        std::u16string rest = p.substr(4);
        // A device name is passed on without folding. "\\.\C:\a" names a drive instead and
        // continues as "C:\a".
        if (!drive_form(rest)) {
            full = u"\\\\.\\" + rest;
            return ERROR_SUCCESS;
        }
        p = rest;
    }
    if (starts_with(p, u"\\\\")) {
        // \\server\share: ".." stops at the share.
        std::vector<std::u16string> head;
        size_t i = 2;
        // Takes up to two parts, server and share, and leaves `i` behind them. They stay out of
        // the component list, so "\\srv\share\a\..\..\b" gives "\\srv\share\b".
        for (int part = 0; part < 2 && i < p.size(); ++part) {
            size_t end = p.find(u'\\', i);
            if (end == std::u16string::npos)
                end = p.size();
            if (end > i)
                head.emplace_back(p.substr(i, end - i));
            i = end + 1;
        }
        if (head.empty())
            return ERROR_INVALID_NAME;
        std::u16string root = u"\\\\" + head[0] + (head.size() > 1 ? u"\\" + head[1] : u"");
        std::vector<std::u16string> components;
        bool trailing = i < p.size() ? add_components(std::u16string_view(p).substr(i), components)
                                     : (p.size() > root.size() && p.back() == u'\\');
        full = components.empty() ? root + (trailing ? u"\\" : u"") : join(root + u"\\", components, trailing);
        return ERROR_SUCCESS;
    }
    std::u16string drive;
    std::vector<std::u16string> components;
    std::u16string_view rest;
    std::u16string_view cwd = current_directory;
    if (drive_form(p)) {
        drive = p.substr(0, 2);
        rest = std::u16string_view(p).substr(2);
        // With the current folder "C:\dir", "C:name" gives "C:\dir\name", while "D:name" starts at
        // the root of D:.
        if (rest.empty() || rest[0] != u'\\') {
            // "X:name" is relative to the current folder of that drive; the
            // process keeps one only for its current drive.
            if (drive_form(cwd) && fold_upper(cwd[0]) == fold_upper(drive[0])) {
                drive = std::u16string(cwd.substr(0, 2));
                add_components(cwd.substr(2), components);
            }
        }
    } else {
        if (!drive_form(cwd))
            return ERROR_PATH_NOT_FOUND;
        drive = std::u16string(cwd.substr(0, 2));
        rest = p;
        // A path that begins with a backslash keeps only the drive of the current folder, not its
        // components.
        if (p[0] != u'\\')
            add_components(cwd.substr(2), components);
    }
    bool trailing = add_components(rest, components);
    // A trailing separator marks a folder, so "C:\a\nul" becomes "\\.\NUL" but "C:\nul\" stays a
    // drive path.
    if (!components.empty() && !trailing) {
        std::u16string device = dos_device_name(components.back());
        if (!device.empty()) {
            full = u"\\\\.\\" + device;
            return ERROR_SUCCESS;
        }
    }
    full = join(drive + u"\\", components, trailing);
    return ERROR_SUCCESS;
}

}  // namespace vnx2::files
