// Window classes: registration and its errors, lookup by name or atom, class
// longs, and system classes that a class provider brings on first need.
#include "window_fixture.h"

#include "user/windows/system_classes.h"

#include <atomic>
#include <functional>

namespace {

using vnx2::test::WindowTest;

// Makes a different instance handle for each n, for example 0x20000 for module(2). No module is
// loaded for it; the tests need only handles that differ.
HINSTANCE module(uintptr_t n) { return reinterpret_cast<HINSTANCE>(0x10000 * n); }

// The record keeps the name pointer it is given, so the name must outlive it; the callers pass
// literals.
WNDCLASSEXW class_of(const char16_t* name, HINSTANCE instance, UINT style = 0)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    return wc;
}

// One registration, with or without an earlier one, and its outcome. error is compared only when
// succeeds is false.
struct RegistrationCase {
    const char* behaviour;
    WNDCLASSEXW first;   // registered first (cbSize 0: nothing)
    WNDCLASSEXW second;  // the registration under test
    bool succeeds;
    DWORD error;
};

class RegistrationTest : public WindowTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, RegisterClassExW)
{
    const auto& c = GetParam();
    if (c.first.cbSize) {
        ASSERT_NE(RegisterClassExW(&c.first), 0) << c.behaviour;
    }
    // Cleared after the first registration, so the error read below belongs to the second one.
    SetLastError(0);
    ATOM atom = RegisterClassExW(&c.second);
    EXPECT_EQ(atom != 0, c.succeeds) << c.behaviour;
    if (!c.succeeds) {
        EXPECT_EQ(GetLastError(), c.error) << c.behaviour;
    } else {
        // Atoms made from strings start at 0xC000.
        EXPECT_GE(atom, 0xC000) << c.behaviour;
    }
}

// Works on its own copy, so a case can carry a wrong cbSize in an otherwise valid record.
WNDCLASSEXW with_size(WNDCLASSEXW wc, UINT size)
{
    wc.cbSize = size;
    return wc;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RegistrationTest,
    ::testing::Values(
        RegistrationCase{"a new class registers", {}, class_of(u"Alpha", module(1)), true, 0},
        RegistrationCase{"the same name in one module fails", class_of(u"Alpha", module(1)),
                         class_of(u"Alpha", module(1)), false, ERROR_CLASS_ALREADY_EXISTS},
        RegistrationCase{"names ignore case", class_of(u"Alpha", module(1)), class_of(u"ALPHA", module(1)), false,
                         ERROR_CLASS_ALREADY_EXISTS},
        RegistrationCase{"two modules have local classes of one name", class_of(u"Alpha", module(1)),
                         class_of(u"Alpha", module(2)), true, 0},
        RegistrationCase{"a second global class of one name fails", class_of(u"Beta", module(1), CS_GLOBALCLASS),
                         class_of(u"Beta", module(2), CS_GLOBALCLASS), false, ERROR_CLASS_ALREADY_EXISTS},
        RegistrationCase{"no name fails", {}, class_of(nullptr, module(1)), false, ERROR_INVALID_PARAMETER},
        RegistrationCase{"a wrong cbSize fails", {}, with_size(class_of(u"Gamma", module(1)), 10), false,
                         ERROR_INVALID_PARAMETER}));

// A call that must return FALSE and leave error behind. It is a function so that a case can first
// set up what it needs, such as a class or a window, on the test's own machine.
struct LookupCase {
    const char* behaviour;
    std::function<BOOL()> call;
    DWORD error;
};

class LookupErrorTest : public WindowTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupErrorTest, FailsWithTheDocumentedError)
{
    const auto& c = GetParam();
    // Cleared before the whole call, so a case whose failure sets no error does not pass on an old
    // one.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.behaviour;
    EXPECT_EQ(GetLastError(), c.error) << c.behaviour;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, LookupErrorTest,
    ::testing::Values(
        LookupCase{"CreateWindowExW of an unknown class",
                   [] {
                       return CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                              nullptr) != nullptr;
                   },
                   ERROR_CANNOT_FIND_WND_CLASS},
        LookupCase{"GetClassInfoExW of an unknown class",
                   [] {
                       WNDCLASSEXW wc{sizeof(wc)};
                       return GetClassInfoExW(nullptr, u"NoSuchClass", &wc);
                   },
                   ERROR_CLASS_DOES_NOT_EXIST},
        LookupCase{"UnregisterClassW of an unknown class", [] { return UnregisterClassW(u"NoSuchClass", nullptr); },
                   ERROR_CLASS_DOES_NOT_EXIST},
        LookupCase{"UnregisterClassW of another module's class",
                   [] {
                       // The name is registered, but for module 1; the lookup for module 2 must
                       // fail all the same.
                       auto wc = class_of(u"Delta", module(1));
                       RegisterClassExW(&wc);
                       return UnregisterClassW(u"Delta", module(2));
                   },
                   ERROR_CLASS_DOES_NOT_EXIST},
        LookupCase{"UnregisterClassW of a class with windows",
                   [] {
                       // The window is left open on purpose, since its existence is what makes the
                       // unregistering fail.
                       CreateWindowExW(0, vnx2::test::kRecordingClass, u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr);
                       return UnregisterClassW(vnx2::test::kRecordingClass, nullptr);
                   },
                   ERROR_CLASS_HAS_WINDOWS}));

TEST_F(WindowTest, ClassFoundByAtomOrByNameInAnyCaseReportsItsOwnSpelling)
{
    WNDCLASSEXW info{sizeof(info)};
    // On success the return value is the class atom, not just TRUE, and the test goes on to create
    // a window with it.
    ATOM atom = static_cast<ATOM>(GetClassInfoExW(nullptr, u"vnxrecording", &info));
    ASSERT_NE(atom, 0);
    EXPECT_EQ(info.lpfnWndProc, vnx2::test::recording_proc);
    EXPECT_EQ(info.cbWndExtra, vnx2::test::kRecordingExtra);
    HWND hwnd = CreateWindowExW(0, MAKEINTRESOURCEW(atom), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    WCHAR name[32];
    // The length leaves out the terminator: "VnxRecording" has 12 letters. With room for 4 below,
    // three letters and the terminator fit.
    EXPECT_EQ(GetClassNameW(hwnd, name, 32), 12);
    EXPECT_EQ(std::u16string(name), u"VnxRecording");
    EXPECT_EQ(GetClassNameW(hwnd, name, 4), 3) << "truncated to the buffer";
    EXPECT_EQ(std::u16string(name), u"Vnx");
    EXPECT_EQ(GetClassLongW(hwnd, GCW_ATOM), atom);
}

TEST_F(WindowTest, UnregisteredClassCanBeRegisteredAgainOnceItsWindowsAreGone)
{
    HWND hwnd = create(0);
    // The window must go first, because a class that still has windows cannot be unregistered.
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassW(vnx2::test::kRecordingClass, nullptr));
    EXPECT_EQ(create(0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // Runs the fixture's preparation again to bring the recording class back, after which a window
    // can be created as before.
    SetUp();
    EXPECT_NE(create(0), nullptr);
}

TEST_F(WindowTest, RegisteredWindowMessagesShareNumbersByStringInAnyCase)
{
    UINT a = RegisterWindowMessageW(u"Vnx2 Status Changed");
    // Registered messages lie from 0xC000 to 0xFFFF, the range that string atoms use.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"VNX2 STATUS CHANGED"), a);
    EXPECT_NE(RegisterWindowMessageW(u"Vnx2 Other"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowTest, ClassLongsAndExtraBytes)
{
    HWND hwnd = create(0);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_CBCLSEXTRA), 16u);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_CBWNDEXTRA), static_cast<ULONG_PTR>(vnx2::test::kRecordingExtra));
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    // Returns the previous value, which is 0 because class extra bytes start zeroed. Offset 8 is
    // the last that fits an 8-byte value into 16 bytes.
    EXPECT_EQ(SetClassLongPtrW(hwnd, 8, 0x1234), 0u);
    EXPECT_EQ(GetClassLongPtrW(hwnd, 8), 0x1234u);
    // 0 is also a valid stored value, so only the error tells a bad offset from a zero. Here 9 + 8
    // = 17 is past the 16 bytes.
    SetLastError(0);
    EXPECT_EQ(GetClassLongPtrW(hwnd, 9), 0u) << "8 bytes from 9 pass the 16 extra bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // 12 + 4 = 16 just fits. These bytes are the upper half of the 8-byte 0x1234 stored at 8,
    // which is why they read as 0.
    EXPECT_EQ(GetClassLongW(hwnd, 12), 0u) << "4 bytes from 12 fit";

    // A new class procedure is for windows made afterwards.
    auto old = reinterpret_cast<WNDPROC>(SetClassLongPtrW(hwnd, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW)));
    EXPECT_EQ(old, vnx2::test::recording_proc);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), vnx2::test::recording_proc);
    HWND later = create(0);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(later, GWLP_WNDPROC)), DefWindowProcW);
}

std::atomic<int> g_provider_calls{0};

// Behaves like DefWindowProcW but has an address of its own, so a test can tell the provided class
// from a local one by its procedure.
LRESULT CALLBACK provided_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Counts its runs and registers the class without an instance and with CS_GLOBALCLASS, so that
// every module can find it. The 40 extra bytes are a mark the test reads back.
void provide_test_classes()
{
    ++g_provider_calls;
    WNDCLASSEXW wc = class_of(u"VnxProvided", nullptr, CS_GLOBALCLASS);
    wc.lpfnWndProc = provided_proc;
    wc.cbWndExtra = 40;
    vnx2::user::register_system_class(wc);
}

// Constructed during static initialisation, so the provider is in place before the tests run.
vnx2::user::ClassProviderRegistration g_registration{provide_test_classes};

TEST_F(WindowTest, ProvidedSystemClassesExistOnFirstNeedFromAnyModule)
{
    // Nothing in this test registers the class beforehand: naming it, here in another case and
    // from module 7, is what brings it.
    HWND hwnd = CreateWindowExW(0, u"vnxprovided", u"", 0, 0, 0, 10, 10, nullptr, nullptr, module(7), nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), provided_proc);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_CBWNDEXTRA), 40u);
    WNDCLASSEXW info{sizeof(info)};
    ATOM atom = static_cast<ATOM>(GetClassInfoExW(nullptr, u"VNXPROVIDED", &info));
    EXPECT_NE(atom, 0);
    EXPECT_EQ(GetClassInfoExW(module(9), MAKEINTRESOURCEW(atom), &info), atom);
    // By now the class was needed by a window creation and by lookups by name and by atom, from
    // different modules, and the provider still ran only once.
    EXPECT_EQ(g_provider_calls, 1);

    // A module's own class of a system name comes first for that module.
    WNDCLASSEXW local = class_of(u"VnxProvided", module(3));
    ASSERT_NE(RegisterClassExW(&local), 0);
    EXPECT_TRUE(GetClassInfoExW(module(3), u"VnxProvided", &info));
    EXPECT_EQ(info.lpfnWndProc, DefWindowProcW);
    // Module 4 has no class of that name, so it still finds the provided one; module 3's
    // registration hides it from module 3 alone.
    EXPECT_TRUE(GetClassInfoExW(module(4), u"VnxProvided", &info));
    EXPECT_EQ(info.lpfnWndProc, provided_proc);
}

}  // namespace
