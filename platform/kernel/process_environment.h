// The process's Windows environment: "NAME=value" strings whose names
// ignore case. It is the machine's, not the host's: a program started on the
// machine gets its creator's, the first process the machine's defaults.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace vnx2::kernel {

std::optional<std::u16string> get_environment_variable(const std::u16string& name);
void set_environment_variable(const std::u16string& name, const std::optional<std::u16string>& value);
std::vector<std::u16string> environment_strings();

// %NAME% references replaced; unknown names stay as written.
std::u16string expand_environment(const std::u16string& text);

}  // namespace vnx2::kernel
