// The standard control classes, registered when a class lookup first
// misses, so that "Button" and the others exist without an init call.
#include "user/controls/control_support.h"
#include "user/windows/system_classes.h"

namespace vnx2::user::controls {

// Binds the six standard class names to their window procedures. The static object at the end
// hands register_standard_controls to the system class code, and each class then passes through
// register_control_class, which fills in the parts they share.
LRESULT CALLBACK button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK list_box_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK combo_box_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK scroll_bar_proc(HWND, UINT, WPARAM, LPARAM);

void register_control_class(LPCWSTR name, WNDPROC procedure, UINT style)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // CS_GLOBALCLASS lets modules other than the registering one create windows of the class.
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = procedure;
    // Room for the state pointer that manage_state stores at offset 0 of the extra bytes.
    wc.cbWndExtra = kControlExtra;
    wc.lpszClassName = name;
    register_system_class(wc);
}

namespace {

void register_standard_controls()
{
    register_control_class(WC_BUTTONW, button_proc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
    register_control_class(WC_STATICW, static_proc, CS_DBLCLKS | CS_PARENTDC);
    register_control_class(WC_EDITW, edit_proc, CS_DBLCLKS | CS_PARENTDC);
    register_control_class(WC_LISTBOXW, list_box_proc, CS_DBLCLKS | CS_PARENTDC);
    register_control_class(WC_COMBOBOXW, combo_box_proc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
    register_control_class(WC_SCROLLBARW, scroll_bar_proc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
}

// Constructed during static initialisation, so it passes on a function and registers no class
// itself.
ClassProviderRegistration registration{register_standard_controls};

}  // namespace
}  // namespace vnx2::user::controls
