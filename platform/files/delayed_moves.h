// MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT: the operation is appended to
// HKLM's PendingFileRenameOperations and carried out at the next restart.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vnx2::files {

// Records a rename of `source` to `target` (full Windows paths), or its
// deletion without a target. Returns ERROR_SUCCESS, or ERROR_ACCESS_DENIED
// when the caller may not write HKLM.
DWORD record_delayed_move(const std::u16string& source, const std::optional<std::u16string>& target, bool replace);

}  // namespace vnx2::files
