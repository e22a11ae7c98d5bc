// How the manager reads a service's ImagePath: environment strings
// expanded, then the program taken from the front of the command line
// (quoted, or the shortest run of words that names a program, as
// CreateProcess does for an unquoted path with spaces).
#pragma once

#include <functional>
#include <string>

namespace vnx2::services {

// %SystemRoot%, %windir%, %SystemDrive% and %ProgramFiles% of the machine;
// unknown names stay as written.
std::u16string expand_image_path(const std::u16string& image_path);

// The program of an expanded command line; `exists` answers for a
// Windows path. False when no candidate exists (`program` then holds the
// first word, for messages).
bool program_of_command_line(const std::u16string& command_line,
                             const std::function<bool(const std::u16string&)>& exists, std::u16string& program);

}  // namespace vnx2::services
