// These tests describe a process without a machine: the platform's defaults
// (ANSI 1251, OEM 866, locale 0x0419) hold whatever the shell exports.
#include <cstdlib>

namespace {
struct WithoutMachine {
    WithoutMachine() { unsetenv("VNX2_MACHINE"); }
} without_machine;
}  // namespace
