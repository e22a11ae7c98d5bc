// vnx2 reg export [KEY] [FILE] | vnx2 reg import FILE
#include "commands.h"

#include "common/utf.h"
#include "machine/client/connection.h"
#include "registry/regfile/reg_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vnx2::tool {

// Carries registry contents between the machine and a host file, always as one whole file held in
// memory. An export goes to the named file byte for byte or, when no file is named, to standard
// output as UTF-8 text.
int reg_command(const Args& all)
{
    Args args = all;
    if (!join_machine(args, "reg"))
        return 1;
    if (args.empty())
        return fail("reg: export or import?");
    std::string verb = args[0];
    std::string error;
    if (verb == "export") {
        // The key comes before the file, so a single argument after export is taken as a key and
        // the result is printed.
        std::u16string key = args.size() > 1 ? from_utf8(args[1]) : std::u16string();
        std::vector<uint8_t> file;
        if (!registry::export_registry(key, file, error))
            return fail(error);
        if (args.size() > 2) {
            std::ofstream out(args[2], std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            if (!out)
                return fail(args[2] + ": cannot be written");
            return 0;
        }
        // On a terminal, the same text in UTF-8.
        std::u16string text;
        // Skips the first two bytes, where a UTF-16 file has its byte order mark, then joins low
        // byte and high byte: 41 00 becomes U+0041.
        for (size_t i = 2; i + 1 < file.size(); i += 2)
            text += static_cast<char16_t>(file[i] | (file[i + 1] << 8));
        std::string utf8 = to_utf8(text);
        std::string unix_lines;
        for (char c : utf8)
            if (c != '\r')
                unix_lines += c;
        std::fwrite(unix_lines.data(), 1, unix_lines.size(), stdout);
        return 0;
    }
    if (verb == "import") {
        if (args.size() != 2)
            return fail("reg import: which file?");
        std::ifstream in(args[1], std::ios::binary);
        if (!in)
            return fail(args[1] + ": cannot be read");
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!registry::import_registry(file, error))
            return fail(args[1] + ": " + error);
        return 0;
    }
    return fail("reg: unknown action \"" + verb + "\"");
}

}  // namespace vnx2::tool
