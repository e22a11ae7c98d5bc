// The common control classes exist without any initialisation call, and
// InitCommonControlsEx checks its record.
#include "behaviour_table.h"
#include "control_fixture.h"

namespace vnx2::test {
namespace {

// Two table-driven tests cover how the control classes become available. The first creates a
// window of each named class and looks the class up, with no initialisation call of its own
// beforehand. The second passes InitCommonControlsEx good and bad records and checks the result,
// plus the last error when the call is refused.
struct ClassCase {
    const char* behaviour;
    const char16_t* name;
};
VNX2_BEHAVIOUR_ROW(ClassCase)

const ClassCase kClasses[] = {
    {"The trackbar class exists", TRACKBAR_CLASSW},
    {"The up-down class exists", UPDOWN_CLASSW},
    {"The progress bar class exists", PROGRESS_CLASSW},
    {"The header class exists", WC_HEADERW},
    {"The list view class exists", WC_LISTVIEWW},
    {"The toolbar class exists", TOOLBARCLASSNAMEW},
    {"The status bar class exists", STATUSCLASSNAMEW},
    {"The tab control class exists", u"SysTabControl32"},
    {"Class names ignore case", u"SYSLISTVIEW32"},
};

class CommonControlClasses : public ControlTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(CommonControlClasses, CreateWindowFindsThem)
{
    HWND control = create(GetParam().name, 0);
    ASSERT_NE(control, nullptr);
    WNDCLASSEXW info{};
    // GetClassInfoExW needs the structure's size filled in before the call.
    info.cbSize = sizeof info;
    // The null instance asks for a class the system provides, not one registered by the test
    // program.
    EXPECT_TRUE(GetClassInfoExW(nullptr, GetParam().name, &info));
    EXPECT_TRUE(DestroyWindow(control));
}

INSTANTIATE_TEST_SUITE_P(Rows, CommonControlClasses, ::testing::ValuesIn(kClasses), BehaviourName{});

struct InitCase {
    const char* behaviour;
    // When true the call gets a null pointer, and the row's size and classes play no part.
    bool null_record;
    DWORD size;
    DWORD classes;
    BOOL result;
};
VNX2_BEHAVIOUR_ROW(InitCase)

const InitCase kInits[] = {
    {"InitCommonControlsEx accepts the classes the package asks", false, sizeof(INITCOMMONCONTROLSEX),
     ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS, TRUE},
    {"InitCommonControlsEx accepts the Windows 95 set", false, sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES, TRUE},
    {"InitCommonControlsEx refuses a wrong size", false, sizeof(INITCOMMONCONTROLSEX) + 4, ICC_BAR_CLASSES, FALSE},
    {"InitCommonControlsEx refuses a null record", true, 0, 0, FALSE},
    {"InitCommonControlsEx refuses unknown classes", false, sizeof(INITCOMMONCONTROLSEX), 0x00010000, FALSE},
};

// These rows need no window, so they use the plain gtest base instead of ControlTest.
class InitCommonControlsRows : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitCommonControlsRows, Result)
{
    const InitCase& row = GetParam();
    // Built for every row, but the null row never passes it on. The wrong-size row gives 8 + 4 =
    // 12 bytes with valid classes, so only the size can cause the refusal.
    INITCOMMONCONTROLSEX init{row.size, row.classes};
    // Clearing the error first means a code left by an earlier call cannot satisfy the check
    // below.
    SetLastError(0);
    EXPECT_EQ(InitCommonControlsEx(row.null_record ? nullptr : &init), row.result);
    // The last error is meaningful only after a failure, so successful rows do not look at it.
    if (!row.result) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, InitCommonControlsRows, ::testing::ValuesIn(kInits), BehaviourName{});

}  // namespace
}  // namespace vnx2::test
