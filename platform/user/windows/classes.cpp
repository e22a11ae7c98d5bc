// Window classes: local classes per module instance, the process's global
// classes (CS_GLOBALCLASS) and the system classes the class providers
// register on first need.
#include "user/windows/atoms.h"
#include "user/windows/remote.h"
#include "user/windows/system_classes.h"
#include "user/windows/user_state.h"

#include "common/case_fold.h"

#include <algorithm>
#include <cstring>

namespace vnx2::user {

namespace {

// Keeps the process's window classes in one list and serves the register, unregister, query and
// class-long calls from it. Registration builds a WindowClass privately and adds it under the user
// lock after a duplicate check. Lookups turn the name into an AtomName, search by scope, and run
// the class providers only when the first search fails. The class-long calls go from a window to
// its class and read or change that shared object in place, so a change shows for every window of
// the class. The provider list has its own mutex, separate from the user lock.
struct ClassRegistry {
    std::vector<std::shared_ptr<WindowClass>> classes;  // guarded by the user lock
    std::mutex providers_mutex;
    std::vector<std::pair<ClassProvider, std::shared_ptr<std::once_flag>>> providers;
};

ClassRegistry& classes()
{
    // Allocated once and never destroyed, so code that runs during process exit can still reach
    // the registry.
    static auto* r = new ClassRegistry;
    return *r;
}

// The atoms Windows gives its own control classes.
ATOM known_system_atom(std::u16string_view folded)
{
    static constexpr std::pair<std::u16string_view, ATOM> kAtoms[] = {
        {u"BUTTON", 0x80},  {u"EDIT", 0x81},      {u"STATIC", 0x82},
        {u"LISTBOX", 0x83}, {u"SCROLLBAR", 0x84}, {u"COMBOBOX", 0x85},
    };
    for (const auto& [name, atom] : kAtoms)
        if (name == folded)
            return atom;
    return 0;
}

// A null instance stands for the process's main module, so a class registered with null is also
// found under the executable's own handle.
HINSTANCE normal_instance(HINSTANCE instance) { return instance ? instance : GetModuleHandleW(nullptr); }

// A nonzero atom in the key decides alone, so a class registered by text is also found by the atom
// its registration returned. Only a text key compares folded names, which makes the match
// case-insensitive.
bool matches(const WindowClass& cls, const AtomName& key)
{
    return key.atom ? cls.atom == key.atom : cls.folded == key.folded;
}

// With the lock held: the class a name means for a module, in Windows'
// order (the module's local classes, global classes, system classes).
std::shared_ptr<WindowClass> lookup(const AtomName& key, HINSTANCE instance)
{
    // Scope is the outer loop, so a module's local class wins over a global or system class of the
    // same name even when it was registered later.
    auto& list = classes().classes;
    for (ClassScope scope : {ClassScope::Local, ClassScope::Global, ClassScope::System})
        for (const auto& cls : list)
            if (cls->scope == scope && matches(*cls, key) &&
                (scope != ClassScope::Local || cls->instance == instance))
                return cls;
    return nullptr;
}

// Runs each provider at most once per process; a thread that arrives while one is running waits
// for it to finish. Call it without the user lock, because register_class takes that lock itself.
// A provider must not look up a class that isn't registered yet, since that would enter its own
// once_flag again.
void run_providers()
{
    auto& r = classes();
    std::vector<std::pair<ClassProvider, std::shared_ptr<std::once_flag>>> providers;
    {
        std::lock_guard lock(r.providers_mutex);
        // The copy lets providers run with the mutex free, so one may add another provider. The
        // copied entries share their once_flag with the registry, which is why it sits behind a
        // shared_ptr.
        providers = r.providers;
    }
    for (auto& [provider, once] : providers)
        std::call_once(*once, provider);
}

std::shared_ptr<WindowClass> lookup_with_providers(LPCWSTR name, HINSTANCE instance)
{
    AtomName key = atom_name(name);
    {
        auto lock = lock_user();
        if (auto cls = lookup(key, instance))
            return cls;
    }
    // The lock from the first search is released by now. The second search starts over, since the
    // providers or another thread may have added the class meanwhile.
    run_providers();
    auto lock = lock_user();
    return lookup(key, instance);
}

ATOM register_class(const WNDCLASSEXW& wc, ClassScope scope)
{
    if (!wc.lpszClassName || wc.cbClsExtra < 0 || wc.cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    AtomName key = atom_name(wc.lpszClassName);
    if (key.atom) {
        cls->atom = key.atom;
        // Such a class has no text of its own: atom 123 gets the name "#123", and folded stays
        // empty.
        cls->name = integer_atom_name(key.atom);
    } else {
        cls->name = wc.lpszClassName;
        cls->folded = key.folded;
        // A system class with a fixed number takes it without touching the atom table, so "Button"
        // becomes 0x80. Other text names get a table atom.
        cls->atom = scope == ClassScope::System ? known_system_atom(key.folded) : 0;
        if (!cls->atom)
            cls->atom = add_atom(cls->name);
        if (!cls->atom) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
    }
    cls->scope = scope;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->instance = scope == ClassScope::System ? wc.hInstance : normal_instance(wc.hInstance);
    cls->icon = wc.hIcon;
    cls->small_icon = wc.hIconSm;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    if (IS_INTRESOURCE(wc.lpszMenuName)) {
        cls->menu_name = wc.lpszMenuName;
    } else {
        // The text is copied because the caller's buffer may go away after registration. menu_name
        // then points into the class's own string, so menu_text must not change without menu_name
        // being set again.
        cls->menu_text = wc.lpszMenuName;
        cls->menu_name = cls->menu_text.c_str();
    }
    cls->wnd_extra = wc.cbWndExtra;
    cls->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);

    // Locked only now, because add_atom above may have to call the machine server. The duplicate
    // check and the insertion share this one lock, so two threads can't both register the same
    // class.
    auto lock = lock_user();
    auto& list = classes().classes;
    for (const auto& other : list) {
        if (other->scope != scope || !matches(*other, key))
            continue;
        // Two modules may each have a local class of the same name; in the global and system
        // scopes a name is taken whatever the instance.
        if (scope != ClassScope::Local || other->instance == cls->instance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    list.push_back(cls);
    return cls->atom;
}

void fill_info(const WindowClass& cls, WNDCLASSEXW& out, LPCWSTR asked)
{
    out.cbSize = sizeof(WNDCLASSEXW);
    out.style = cls.style;
    out.lpfnWndProc = cls.proc;
    out.cbClsExtra = static_cast<int>(cls.extra.size());
    out.cbWndExtra = cls.wnd_extra;
    out.hInstance = cls.instance;
    out.hIcon = cls.icon;
    out.hCursor = cls.cursor;
    out.hbrBackground = cls.background;
    out.lpszMenuName = cls.menu_name;
    // Hands back the caller's own pointer, so the name lives as long as the caller's string. The
    // menu name above instead points into the class when it is text.
    out.lpszClassName = asked;
    out.hIconSm = cls.small_icon;
}

std::shared_ptr<WindowClass> info_class(HINSTANCE instance, LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto cls = lookup_with_providers(name, normal_instance(instance));
    if (!cls)
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return cls;
}

// The class of a window, with the lock held.
WindowClass* class_of(HWND hwnd)
{
    Window* w = window_or_error(hwnd);
    if (!w)
        return nullptr;
    if (!w->cls) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A bare pointer without a reference of its own: use it only while the user lock is held.
    return w->cls.get();
}

// The whole value must fit. With 8 extra bytes, index 4 and size 4 pass (4 + 4 = 8), while index 4
// and size 8 fail (12 > 8).
bool extra_range(const WindowClass& cls, int index, size_t size)
{
    if (index < 0 || static_cast<size_t>(index) + size > cls.extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    return true;
}

std::optional<ULONG_PTR> class_long(const WindowClass& cls, int index, size_t size)
{
    // The predefined indexes are negative and byte offsets into the extra memory start at 0, so
    // the two can't collide.
    switch (index) {
    case GCLP_MENUNAME: return reinterpret_cast<ULONG_PTR>(cls.menu_name);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(cls.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(cls.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(cls.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(cls.small_icon);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(cls.instance);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(cls.wnd_extra);
    case GCL_CBCLSEXTRA: return cls.extra.size();
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(cls.proc);
    case GCL_STYLE: return cls.style;
    case GCW_ATOM: return cls.atom;
    default: break;
    }
    if (!extra_range(cls, index, size))
        return std::nullopt;
    ULONG_PTR value = 0;
    // memcpy because the offset need not be aligned. A 4-byte read fills the low half of value and
    // leaves the rest zero.
    std::memcpy(&value, cls.extra.data() + index, size);
    return value;
}

std::optional<ULONG_PTR> set_class_long(WindowClass& cls, int index, LONG_PTR value, size_t size)
{
    ULONG_PTR old = 0;
    // Stores the new value in a pointer or handle field and leaves the previous one in old for the
    // caller.
    auto swap_ptr = [&](auto& field) {
        old = reinterpret_cast<ULONG_PTR>(field);
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    switch (index) {
    case GCLP_MENUNAME:
        old = reinterpret_cast<ULONG_PTR>(cls.menu_name);
        if (IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(value))) {
            cls.menu_name = reinterpret_cast<LPCWSTR>(value);
        } else {
            cls.menu_text = reinterpret_cast<LPCWSTR>(value);
            cls.menu_name = cls.menu_text.c_str();
        }
        return old;
    case GCLP_HBRBACKGROUND: swap_ptr(cls.background); return old;
    case GCLP_HCURSOR: swap_ptr(cls.cursor); return old;
    case GCLP_HICON: swap_ptr(cls.icon); return old;
    case GCLP_HICONSM: swap_ptr(cls.small_icon); return old;
    case GCLP_HMODULE: swap_ptr(cls.instance); return old;
    case GCLP_WNDPROC: swap_ptr(cls.proc); return old;
    case GCL_CBWNDEXTRA:
        old = static_cast<ULONG_PTR>(cls.wnd_extra);
        // A negative size is stored as 0.
        cls.wnd_extra = static_cast<int>(std::max<LONG_PTR>(0, value));
        return old;
    case GCL_STYLE:
        old = cls.style;
        // Changes the style bits only; the scope was fixed at registration, so switching
        // CS_GLOBALCLASS here doesn't move the class.
        cls.style = static_cast<UINT>(value);
        return old;
    case GCL_CBCLSEXTRA:
    case GCW_ATOM:
        // The extra size and the atom can be read but not set.
        SetLastError(ERROR_INVALID_INDEX);
        return std::nullopt;
    default: break;
    }
    if (!extra_range(cls, index, size))
        return std::nullopt;
    std::memcpy(&old, cls.extra.data() + index, size);
    std::memcpy(cls.extra.data() + index, &value, size);
    return old;
}

}  // namespace

ATOM register_system_class(const WNDCLASSEXW& wc) { return register_class(wc, ClassScope::System); }

void add_class_provider(ClassProvider provider)
{
    auto& r = classes();
    std::lock_guard lock(r.providers_mutex);
    r.providers.emplace_back(provider, std::make_shared<std::once_flag>());
}

// The returned reference keeps the class object alive even if the class is unregistered
// afterwards.
std::shared_ptr<WindowClass> find_class_for(LPCWSTR name, HINSTANCE instance)
{
    return lookup_with_providers(name, normal_instance(instance));
}

// Lowers the count that UnregisterClassW checks, stopping at 0.
void class_window_released(WindowClass& cls)
{
    if (cls.windows > 0)
        --cls.windows;
}

}  // namespace vnx2::user

using namespace vnx2::user;

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx)
{
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // CS_GLOBALCLASS alone picks the scope, so a system class can't be registered through this
    // call.
    return register_class(*lpwcx, (lpwcx->style & CS_GLOBALCLASS) ? ClassScope::Global : ClassScope::Local);
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                   wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName,
                   wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance)
{
    if (!lpClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    AtomName key = atom_name(lpClassName);
    HINSTANCE instance = normal_instance(hInstance);
    auto lock = lock_user();
    auto& list = classes().classes;
    // System classes aren't searched, so asking for one ends in ERROR_CLASS_DOES_NOT_EXIST. Unlike
    // in lookup, a global class must also belong to the given instance.
    for (ClassScope scope : {ClassScope::Local, ClassScope::Global}) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& cls) {
            return cls->scope == scope && matches(*cls, key) && cls->instance == instance;
        });
        if (it == list.end())
            continue;
        // A local match with windows ends the call here; a global class of the same name isn't
        // tried.
        if ((*it)->windows > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        // Drops only the registry's reference; anyone still holding the class keeps a valid
        // object.
        list.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx)
{
    if (!lpwcx) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto cls = info_class(hInstance, lpszClass);
    if (!cls)
        return FALSE;
    auto lock = lock_user();
    fill_info(*cls, *lpwcx, lpszClass);
    // The atom serves as the TRUE result.
    return cls->atom;
}

BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass)
{
    if (!lpWndClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof(ex);
    BOOL atom = GetClassInfoExW(hInstance, lpClassName, &ex);
    if (!atom)
        return FALSE;
    *lpWndClass = {ex.style,   ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                   ex.hIcon,   ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return atom;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount)
{
    std::u16string name;
    {
        auto lock = lock_user();
        if (Window* w = find_window(hWnd))
            name = w->cls->name;
    }
    // No name found in this process, so the window is looked up remotely, with the user lock
    // already released.
    if (name.empty()) {
        auto info = remote::query(hWnd);
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = info->class_name;
    }
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One place is kept for the terminator: "Button" with nMaxCount 4 gives "But" and returns 3.
    size_t count = std::min(name.size(), static_cast<size_t>(nMaxCount - 1));
    std::memcpy(lpClassName, name.data(), count * sizeof(WCHAR));
    lpClassName[count] = 0;
    return static_cast<int>(count);
}

DWORD WINAPI GetClassLongW(HWND hWnd, int nIndex)
{
    auto lock = lock_user();
    WindowClass* cls = class_of(hWnd);
    if (!cls)
        return 0;
    return static_cast<DWORD>(class_long(*cls, nIndex, sizeof(DWORD)).value_or(0));
}

ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex)
{
    auto lock = lock_user();
    WindowClass* cls = class_of(hWnd);
    if (!cls)
        return 0;
    // Failure also gives 0, so a caller who must tell it from a stored 0 has to clear the last
    // error first and check it afterwards.
    return class_long(*cls, nIndex, sizeof(ULONG_PTR)).value_or(0);
}

ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    auto lock = lock_user();
    WindowClass* cls = class_of(hWnd);
    if (!cls)
        return 0;
    return set_class_long(*cls, nIndex, dwNewLong, sizeof(ULONG_PTR)).value_or(0);
}

DWORD WINAPI SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    auto lock = lock_user();
    WindowClass* cls = class_of(hWnd);
    if (!cls)
        return 0;
    return static_cast<DWORD>(set_class_long(*cls, nIndex, dwNewLong, sizeof(DWORD)).value_or(0));
}

}  // extern "C"
