/*
 * Turns the ImagePath text of a service into something that can be launched. Expansion comes first
 * and yields a full command line; the program search then tests prefixes of that line through the
 * caller's exists callback. Both functions work on text alone and keep no state, so the order of
 * these two steps is up to the caller.
 */
#include "services/manager/image_path.h"

#include "common/case_fold.h"

#include <utility>
#include <vector>

namespace vnx2::services {

std::u16string expand_image_path(const std::u16string& image_path)
{
    static const std::pair<std::u16string_view, std::u16string_view> known[] = {
        {u"SYSTEMROOT", u"C:\\WINDOWS"},
        {u"WINDIR", u"C:\\WINDOWS"},
        {u"SYSTEMDRIVE", u"C:"},
        {u"PROGRAMFILES", u"C:\\Program Files"},
    };
    std::u16string out;
    size_t i = 0;
    while (i < image_path.size()) {
        size_t end = image_path[i] == u'%' ? image_path.find(u'%', i + 1) : std::u16string::npos;
        // An ordinary character, or a percent sign without a partner, is copied as it is.
        if (end == std::u16string::npos) {
            out += image_path[i++];
            continue;
        }
        std::u16string name = fold_name(std::u16string_view(image_path).substr(i + 1, end - i - 1));
        bool replaced = false;
        for (const auto& [variable, value] : known) {
            if (name == variable) {
                out += value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += image_path.substr(i, end - i + 1);
        // Continues behind the closing percent sign, so it cannot open another name: in
        // "%A%windir%" the unknown "%A%" is copied, then "windir%" stays literal. Inserted values
        // are not expanded again.
        i = end + 1;
    }
    // A path relative to the Windows folder, as drivers' images are written.
    if (out.size() >= 1 && out[0] != u'"' && out[0] != u'\\' && (out.size() < 2 || out[1] != u':'))
        out = u"C:\\WINDOWS\\" + out;
    return out;
}

bool program_of_command_line(const std::u16string& line, const std::function<bool(const std::u16string&)>& exists,
                             std::u16string& program)
{
    auto with_extension = [&](const std::u16string& candidate) -> bool {
        if (exists(candidate)) {
            program = candidate;
            return true;
        }
        size_t dot = candidate.find_last_of(u".\\");
        // The last dot counts only when no backslash follows it: "C:\a.b\prog" is also tried as
        // "C:\a.b\prog.exe", while "prog.dat" is not extended.
        if ((dot == std::u16string::npos || candidate[dot] != u'.') && exists(candidate + u".exe")) {
            program = candidate + u".exe";
            return true;
        }
        return false;
    };
    if (!line.empty() && line[0] == u'"') {
        size_t close = line.find(u'"', 1);
        // Without a closing quote the rest of the line is the program. It is stored before the
        // test, so the caller has it even when nothing exists.
        program = line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
        return with_extension(program);
    }
    size_t first_space = line.find(u' ');
    // For "C:\My App\run.exe -x" the candidates are "C:\My", "C:\My.exe", then "C:\My
    // App\run.exe", which ends the search if it exists. The whole line comes last.
    for (size_t at = first_space; at != std::u16string::npos; at = line.find(u' ', at + 1))
        if (with_extension(line.substr(0, at)))
            return true;
    if (with_extension(line))
        return true;
    program = line.substr(0, first_space);
    return false;
}

}  // namespace vnx2::services
