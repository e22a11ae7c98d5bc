// The common control classes: registered once per process, by the window
// core's class provider on the first unknown class name or by
// InitCommonControls(Ex), whichever comes first.
#include "control_window.h"

#include "user/windows/system_classes.h"

#include <mutex>

#if __has_include("tab_control.h")
#include "tab_control.h"
#define VNX2_HAVE_TAB_CONTROL 1
#endif

namespace vnx2::user::common_controls {

void register_common_control_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const WNDCLASSEXW& wc : {trackbar_class(), updown_class(), progress_class(), header_class(),
                                      list_view_class(), toolbar_class(), status_bar_class()})
            register_system_class(wc);
    });
#ifdef VNX2_HAVE_TAB_CONTROL
    vnx2_register_tab_class();
#endif
}

namespace {
ClassProviderRegistration registration{register_common_control_classes};
}

}  // namespace vnx2::user::common_controls

// The ICC_ flags the platform knows; every class exists whichever are asked.
constexpr DWORD kKnownClasses = 0xFFFF;

extern "C" {

void WINAPI InitCommonControls(void) { vnx2::user::common_controls::register_common_control_classes(); }

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce)
{
    if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX) || (picce->dwICC & ~kKnownClasses)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vnx2::user::common_controls::register_common_control_classes();
    return TRUE;
}

}  // extern "C"
