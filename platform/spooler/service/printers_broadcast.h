// Tells the top-level windows of the machine that the printers changed, as
// the spooler does: WM_WININICHANGE with the section "devices". Status
// windows and the status manager's hidden window rescan on it.
#pragma once

namespace vnx2::spooler {

// Queues one broadcast; announcements that come while one is waiting are
// folded into it. Returns at once: a window that does not answer must not
// hold up the spooler's requests.
void announce_devices_changed();

}  // namespace vnx2::spooler
