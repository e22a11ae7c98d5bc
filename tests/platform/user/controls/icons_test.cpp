// Icons, cursors and bitmaps from the test DLL's resources and of the
// system, their bitmaps, sharing and destruction, and drawing them.
#include "control_fixture.h"
#include "dlgtest_ids.h"

namespace vnx2::test {
namespace {

// Adds the loaded test DLL to the control fixture, as the source of the images, and a helper that
// measures an icon through its bitmaps. An override of SetUp has to call the base version, or the
// parent window is missing.
class IconTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        module_ = load_test_dll();
    }

    // Width, height of an icon's colour bitmap, and the colour of its pixel (x, y).
    static void inspect(HICON icon, int& width, int& height, COLORREF* pixel = nullptr, int x = 0, int y = 0)
    {
        // The size is set to -1 before the first assert because a failed ASSERT_ just returns from
        // this helper, not from the test; the caller's own size checks then fail too instead of
        // reading stale values.
        ICONINFO info{};
        width = height = -1;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        ASSERT_NE(info.hbmColor, nullptr);
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        width = bitmap.bmWidth;
        height = bitmap.bmHeight;
        if (pixel) {
            HDC dc = CreateCompatibleDC(nullptr);
            // A bitmap must not be deleted while it is selected into a DC, so the old object goes
            // back before the DC and the bitmaps are released.
            HGDIOBJ old = SelectObject(dc, info.hbmColor);
            *pixel = GetPixel(dc, x, y);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        // GetIconInfo hands out new bitmaps that belong to the caller; leaving them would leak two
        // on each call.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }

    HMODULE module_ = nullptr;
};

TEST_F(IconTest, SizesChosenFromTheGroup)
{
    struct Row {
        const char* behaviour;
        int cx, cy;
        UINT flags;
        int width;
        COLORREF colour;  // of the image chosen
    };
    // The colour tells which image was picked: 16 is red, 32 green and 48 blue. In the last row
    // the width alone would not do, since a 20 x 20 result could be stretched from either
    // neighbour; green proves it was made from the 32 image and not from the 16.
    const Row rows[] = {
        {"the 16 x 16 image", 16, 16, 0, 16, RGB(255, 0, 0)},
        {"the 48 x 48 image", 48, 48, 0, 48, RGB(0, 0, 255)},
        {"LR_DEFAULTSIZE: the system's icon size", 0, 0, LR_DEFAULTSIZE, 32, RGB(0, 255, 0)},
        {"size 0 without LR_DEFAULTSIZE: the image's own size", 0, 0, 0, 32, RGB(0, 255, 0)},
        {"a size between: the next larger image, stretched", 20, 20, 0, 20, RGB(0, 255, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        auto icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, row.cx, row.cy,
                                                  row.flags));
        ASSERT_NE(icon, nullptr) << GetLastError();
        int width = 0, height = 0;
        COLORREF colour = 0;
        // Samples the last column at half height, for example (15, 8) in the 16 x 16 image. Column
        // 0 would be a poor choice, as the drawing test below shows it to be masked.
        inspect(icon, width, height, &colour, row.width - 1, row.width / 2);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.width);
        EXPECT_EQ(colour, row.colour);
        // Loaded without LR_SHARED, so the icon belongs to the test and has to be destroyed by it.
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

TEST_F(IconTest, SharingAndDestruction)
{
    HICON shared = LoadIconW(module_, MAKEINTRESOURCEW(IDI_TEST));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(IDI_TEST)), shared) << "LoadIcon hands out one shared icon";
    // DestroyIcon reports success for a shared icon yet leaves it in place; inspecting it
    // afterwards is what proves that.
    EXPECT_TRUE(DestroyIcon(shared));
    int width = 0, height = 0;
    inspect(shared, width, height);
    EXPECT_EQ(width, 32) << "a shared icon outlives DestroyIcon";

    // Sharing through LoadImageW is by resource and size, so the two calls ask for the same 16 x
    // 16 image.
    HANDLE first = LoadImageW(module_, MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 16, 16, LR_SHARED);
    EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 16, 16, LR_SHARED), first);
    HANDLE own = LoadImageW(module_, MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 16, 16, 0);
    EXPECT_NE(own, first) << "without LR_SHARED each load is a new icon";
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(own)));
    // Clears the last error first, so that the code read below must come from the second
    // DestroyIcon and not from an earlier call.
    SetLastError(0);
    EXPECT_FALSE(DestroyIcon(static_cast<HICON>(own)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CURSOR_HANDLE));

    // CopyIcon gives a new, unshared icon even when its source is shared; that is why destroying
    // it works once and then fails.
    HICON copy = CopyIcon(shared);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_TRUE(DestroyIcon(copy));
    EXPECT_FALSE(DestroyIcon(copy)) << "a copy is the caller's own";
}

TEST_F(IconTest, CursorsSystemImagesAndErrors)
{
    HCURSOR cursor = LoadCursorW(module_, MAKEINTRESOURCEW(IDC_TESTCURSOR));
    ASSERT_NE(cursor, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    // GetIconInfo serves icons and cursors alike, and fIcon tells them apart. A cursor has its hot
    // spot from the resource, here (5, 7).
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 5u);
    EXPECT_EQ(info.yHotspot, 7u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    for (LPCWSTR id : {IDI_APPLICATION, IDI_ERROR, IDI_WARNING, IDI_INFORMATION, IDI_QUESTION}) {
        HICON icon = LoadIconW(nullptr, id);
        ASSERT_NE(icon, nullptr);
        // A second load has to return the same handle, as system icons are shared; they are not
        // destroyed here for that reason.
        EXPECT_EQ(LoadIconW(nullptr, id), icon);
        ASSERT_TRUE(GetIconInfo(icon, &info));
        EXPECT_TRUE(info.fIcon);
        // Half of the 32 pixel width: 32 / 2 = 16.
        EXPECT_EQ(info.xHotspot, 16u) << "an icon's hot spot is its centre";
        // The next pass overwrites info, so its bitmaps have to go before the loop comes round.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    // SetCursor returns the cursor it replaces; null here means that none had been set before. The
    // test therefore relies on nothing earlier in it calling SetCursor.
    EXPECT_EQ(SetCursor(LoadCursorW(nullptr, IDC_WAIT)), nullptr);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));

    struct Row {
        const char* behaviour;
        HANDLE result;
        DWORD error;
    };
    const Row rows[] = {
        {"an icon the module does not have", LoadIconW(module_, MAKEINTRESOURCEW(999)), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a system icon that does not exist", LoadIconW(nullptr, MAKEINTRESOURCEW(5)), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a bitmap the module does not have", LoadBitmapW(module_, MAKEINTRESOURCEW(999)),
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an image type that does not exist", LoadImageW(module_, MAKEINTRESOURCEW(IDI_TEST), 7, 0, 0, 0),
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(row.result, nullptr);
    }
    SetLastError(0);
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0);
    // A made-up handle has to be refused with an error code.
    EXPECT_FALSE(GetIconInfo(reinterpret_cast<HICON>(0x5555), &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CURSOR_HANDLE));
}

TEST_F(IconTest, BitmapsFromResources)
{
    HBITMAP bitmap = LoadBitmapW(module_, MAKEINTRESOURCEW(IDB_TEST));
    ASSERT_NE(bitmap, nullptr) << GetLastError();
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 8);
    EXPECT_EQ(info.bmHeight, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The bitmap has four rows, so y = 0 and y = 3 are its first and last. If the rows were loaded
    // upside down, white and blue would change places and both checks would fail.
    EXPECT_EQ(GetPixel(dc, 3, 0), RGB(255, 255, 255)) << "the DIB's top row is white";
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 0, 255)) << "the rest blue";
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);

    // Twice the resource's 8 x 4 in both directions, to see that a requested size is honoured for
    // bitmaps too.
    auto stretched = static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(IDB_TEST), IMAGE_BITMAP, 16, 8, 0));
    ASSERT_NE(stretched, nullptr);
    GetObjectW(stretched, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 8);
    DeleteObject(stretched);
}

TEST_F(IconTest, ImagesFromFiles)
{
    const std::string fixtures = std::string(DLGTEST_FIXTURES) + "/";
    // The images are copied onto the machine first, since LoadImageW is given paths on its C:
    // drive.
    machine_.copy_in(fixtures + "dlgtest.ico", u"C:\\IMAGES\\TEST.ICO");
    machine_.copy_in(fixtures + "dlgtest.cur", u"C:\\IMAGES\\TEST.CUR");
    machine_.copy_in(fixtures + "dlgtest.bmp", u"C:\\IMAGES\\TEST.BMP");
    auto icon = static_cast<HICON>(LoadImageW(nullptr, u"C:\\IMAGES\\TEST.ICO", IMAGE_ICON, 48, 48, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr) << GetLastError();
    int width = 0, height = 0;
    COLORREF colour = 0;
    // Blue at (20, 20) shows that the file's own 48 x 48 image was used and not a smaller one
    // stretched to 48.
    inspect(icon, width, height, &colour, 20, 20);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(colour, RGB(0, 0, 255));
    DestroyIcon(icon);
    auto cursor = static_cast<HCURSOR>(LoadImageW(nullptr, u"C:\\IMAGES\\TEST.CUR", IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(cursor, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_EQ(info.xHotspot, 5u);
    EXPECT_EQ(info.yHotspot, 7u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, u"C:\\IMAGES\\TEST.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr) << GetLastError();
    BITMAP bm{};
    GetObjectW(bitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 8);
    DeleteObject(bitmap);
    // Two different failures: a file that is not there, and one that exists but holds another kind
    // of image.
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\IMAGES\\MISSING.ICO", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\IMAGES\\TEST.BMP", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr)
        << "a bitmap file is no icon";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(IconTest, DrawingAndIconsFromBitmaps)
{
    HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateBitmap(40, 40, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    PatBlt(dc, 0, 0, 40, 40, WHITENESS);
    // A width and height of 0 without DI_DEFAULTSIZE mean the icon's own 32 x 32. Placed at (4, 4)
    // it covers 4 to 35, so (4, 10) is the icon's column 0, (10, 10) lies inside and (37, 37) is
    // beyond it.
    ASSERT_TRUE(DrawIconEx(dc, 4, 4, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 4, 10), RGB(255, 255, 255)) << "the masked column shows what was under it";
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 255, 0)) << "the image elsewhere";
    EXPECT_EQ(GetPixel(dc, 37, 37), RGB(255, 255, 255)) << "nothing outside the icon";
    // The first drawing left green at (20, 20); without a fresh white ground the check outside the
    // 16 x 16 drawing would fail.
    PatBlt(dc, 0, 0, 40, 40, WHITENESS);
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 8, 8), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255, 255, 255)) << "drawn at the size asked";
    SetLastError(0);
    EXPECT_FALSE(DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(0x5555), 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CURSOR_HANDLE));

    // An icon made of bitmaps keeps copies: the caller's may go.
    HBITMAP colour = CreateBitmap(8, 8, 1, 32, nullptr);
    HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
    SelectObject(dc, colour);
    // CreateBitmap without data leaves the pixels undefined, so the colour bitmap is filled before
    // it is used.
    PatBlt(dc, 0, 0, 8, 8, BLACKNESS);
    ICONINFO made{TRUE, 0, 0, mask, colour};
    HICON built = CreateIconIndirect(&made);
    ASSERT_NE(built, nullptr);
    // Takes the colour bitmap out of the DC so that it can be deleted; target was already out
    // since colour was selected.
    SelectObject(dc, old);
    DeleteObject(colour);
    DeleteObject(mask);
    int width = 0, height = 0;
    // The two source bitmaps are gone by now, so a width of 8 must come from the icon's own
    // copies.
    inspect(built, width, height);
    EXPECT_EQ(width, 8);
    ICONINFO none{TRUE, 0, 0, nullptr, nullptr};
    EXPECT_EQ(CreateIconIndirect(&none), nullptr) << "an icon needs a mask";
    DestroyIcon(built);
    DestroyIcon(icon);
    DeleteObject(target);
    DeleteDC(dc);
}

}  // namespace
}  // namespace vnx2::test
