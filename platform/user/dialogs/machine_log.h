// Lines for the machine's logs (logs/<name>.log), where tests and people
// see what the user module showed: message boxes and help requests.
#pragma once

#include <string>

namespace vnx2::user {

// Appends one line; without a machine the line is dropped.
void write_machine_log(const char* log, const std::u16string& line);

}  // namespace vnx2::user
