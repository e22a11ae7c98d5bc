// Image lists: counts as images are added, replaced and removed, the icon
// size, refusals of bad handles and indexes, the pixels Draw leaves for
// each drawing style, icons in and out, and strips loaded from files.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "memory_dc.h"
#include "test_machine.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace {

// Pixels are 0xRRGGBB, while a COLORREF keeps red in the low byte. kBlue and RGB(0, 0, 255) are
// the same colour, though their numbers are 0x0000FF and 0xFF0000.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// A 32-bit DIB section, not selected anywhere, whose pixels come from `paint`.
HBITMAP make_bitmap(int width, int height, const std::function<uint32_t(int, int)>& paint)
{
    BITMAPINFO info{};
    // The negative height makes the rows run from the top down, so paint's y is the row in memory.
    // At 32 bits a row needs no padding, which is why y * width + x finds the pixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = paint(x, y);
    return bitmap;
}

// Owns the bitmap for one scope. Don't copy it: both copies would delete the same handle.
struct Bitmap {
    HBITMAP handle;
    Bitmap(int width, int height, const std::function<uint32_t(int, int)>& paint)
        : handle(make_bitmap(width, height, paint)) {}
    ~Bitmap() { DeleteObject(handle); }
};

// Owns an image list for one scope, and must not be copied for the same reason as Bitmap. The two
// fours are the initial capacity and the growth step; the list still starts with a count of zero.
struct ImageList {
    HIMAGELIST handle;
    ImageList(int cx, int cy, UINT flags) : handle(ImageList_Create(cx, cy, flags, 4, 4)) {}
    ~ImageList() { ImageList_Destroy(handle); }
};

// Counts: each row acts on a fresh 4x4 masked list and expects a result and
// the count after it.
struct CountCase {
    const char* behaviour;
    std::function<int(HIMAGELIST)> act;
    // Holds an index, a BOOL or -1, depending on the call that act makes; all of them fit an int.
    int result;
    int count;
};
VNX2_BEHAVIOUR_ROW(CountCase)

int add_strip(HIMAGELIST list, int width)
{
    // The first four columns are red and the rest green. The strip is deleted on return, which is
    // fine because ImageList_Add copies the pixels into the list.
    Bitmap strip(width, 4, [](int x, int) { return x < 4 ? kRed : kGreen; });
    return ImageList_Add(list, strip.handle, nullptr);
}

// The counts follow from the width of 4: a strip of 12 gives 3 images, and one of 10 gives 2 and
// loses its last 2 columns. After a strip of 8 has taken indexes 0 and 1, the next image gets
// index 2 and the count becomes 3.
const CountCase kCounts[] = {
    {"Add cuts a strip into images of the list's width", [](HIMAGELIST l) { return add_strip(l, 12); }, 0, 3},
    {"Add drops the part of a strip narrower than an image", [](HIMAGELIST l) { return add_strip(l, 10); }, 0, 2},
    {"Add returns the index of the first new image",
     [](HIMAGELIST l) { add_strip(l, 8); return add_strip(l, 4); }, 2, 3},
    {"Add refuses a bitmap narrower than one image", [](HIMAGELIST l) { return add_strip(l, 3); }, -1, 0},
    {"Add refuses a null bitmap", [](HIMAGELIST l) { return ImageList_Add(l, nullptr, nullptr); }, -1, 0},
    {"AddMasked adds like Add",
     [](HIMAGELIST l) {
         Bitmap strip(8, 4, [](int, int) { return kBlue; });
         return ImageList_AddMasked(l, strip.handle, RGB(0, 0, 255));
     },
     0, 2},
    {"AddMasked refuses a bitmap narrower than one image",
     [](HIMAGELIST l) {
         // One column short of an image, so nothing can be cut from it and the count stays at
         // zero.
         Bitmap strip(3, 4, [](int, int) { return kBlue; });
         return ImageList_AddMasked(l, strip.handle, RGB(0, 0, 255));
     },
     -1, 0},
    {"Remove takes one image out", [](HIMAGELIST l) { add_strip(l, 12); return ImageList_Remove(l, 1); }, TRUE, 2},
    {"Remove of -1 empties the list", [](HIMAGELIST l) { add_strip(l, 12); return ImageList_Remove(l, -1); }, TRUE, 0},
    {"Remove refuses an index past the end", [](HIMAGELIST l) { add_strip(l, 8); return ImageList_Remove(l, 2); },
     FALSE, 2},
    {"SetImageCount grows the list", [](HIMAGELIST l) { add_strip(l, 4); return ImageList_SetImageCount(l, 5); },
     TRUE, 5},
    {"SetImageCount shrinks the list", [](HIMAGELIST l) { add_strip(l, 12); return ImageList_SetImageCount(l, 1); },
     TRUE, 1},
    {"SetIconSize removes every image", [](HIMAGELIST l) { add_strip(l, 12); return ImageList_SetIconSize(l, 8, 8); },
     TRUE, 0},
    {"Replace keeps the count", [](HIMAGELIST l) {
         // A strip of 8 leaves images 0 and 1, so index 1 is the last that can be replaced. The
         // next row uses index 2, the first one past the end.
         add_strip(l, 8);
         Bitmap one(4, 4, [](int, int) { return kBlue; });
         return ImageList_Replace(l, 1, one.handle, nullptr);
     }, TRUE, 2},
    {"Replace refuses an index past the end", [](HIMAGELIST l) {
         add_strip(l, 8);
         Bitmap one(4, 4, [](int, int) { return kBlue; });
         return ImageList_Replace(l, 2, one.handle, nullptr);
     }, FALSE, 2},
    {"ReplaceIcon refuses an index past the end", [](HIMAGELIST l) { return ImageList_ReplaceIcon(l, 3, nullptr); },
     -1, 0},
};

class ImageListCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ImageListCounts, ResultAndCount)
{
    ImageList list(4, 4, ILC_COLOR32 | ILC_MASK);
    ASSERT_NE(list.handle, nullptr);
    // The action must run before the count is read, as the count expected is the one it leaves
    // behind.
    EXPECT_EQ(GetParam().act(list.handle), GetParam().result);
    EXPECT_EQ(ImageList_GetImageCount(list.handle), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageListCounts, ::testing::ValuesIn(kCounts), vnx2::test::BehaviourName{});

TEST(ImageListSizes, CreateAndSetIconSizeSetTheSizeOfEveryImage)
{
    // Unequal sides would show a width and height that were swapped.
    ImageList list(16, 12, ILC_COLOR24);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list.handle, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 12);
    ASSERT_TRUE(ImageList_SetIconSize(list.handle, 32, 32));
    ASSERT_TRUE(ImageList_GetIconSize(list.handle, &cx, &cy));
    EXPECT_EQ(cx, 32);
    EXPECT_EQ(cy, 32);
    // Both pointers are required: a null one fails the call even though the other is valid.
    EXPECT_FALSE(ImageList_GetIconSize(list.handle, nullptr, &cy));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ImageListSizes, CreateRefusesEmptyImages)
{
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
    EXPECT_EQ(ImageList_Create(16, -1, ILC_COLOR32, 1, 1), nullptr);
}

// Calls on a handle that is not, or no longer, a list fail cleanly.
TEST(ImageListHandles, DeadAndForeignHandlesAreRefused)
{
    // The handle's value is kept after the list is destroyed. No list is created between here and
    // the loop, so the value can't have been given to a new one.
    HIMAGELIST dead = ImageList_Create(4, 4, ILC_COLOR32, 1, 1);
    ASSERT_TRUE(ImageList_Destroy(dead));
    // Its address is readable memory that was never an image list, which tests more than a null
    // handle does.
    int foreign = 0;
    for (HIMAGELIST handle : {dead, reinterpret_cast<HIMAGELIST>(&foreign), static_cast<HIMAGELIST>(nullptr)}) {
        // Cleared each time round, so the error code checked below can't be left over from the
        // previous handle.
        SetLastError(0);
        EXPECT_FALSE(ImageList_Destroy(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(ImageList_GetImageCount(handle), 0);
        EXPECT_EQ(add_strip(handle, 4), -1);
        // CLR_NONE is the failure result here, but it is also the normal answer for a list without
        // a background colour, as the next test shows.
        EXPECT_EQ(ImageList_SetBkColor(handle, 0), CLR_NONE);
    }
}

TEST(ImageListColours, SetBkColorReturnsThePreviousColour)
{
    ImageList list(4, 4, ILC_COLOR32 | ILC_MASK);
    // A new list has no background colour, so the first SetBkColor returns CLR_NONE and the second
    // returns the colour set by the first.
    EXPECT_EQ(ImageList_GetBkColor(list.handle), CLR_NONE);
    EXPECT_EQ(ImageList_SetBkColor(list.handle, RGB(1, 2, 3)), CLR_NONE);
    EXPECT_EQ(ImageList_SetBkColor(list.handle, CLR_NONE), RGB(1, 2, 3));
}

// Drawing: image 0 is red on its left half, and its right half is masked.
// Each row draws it on white and reads the left and the right half.
struct DrawCase {
    const char* behaviour;
    UINT flags;
    // A COLORREF, unlike the two expected pixels below, which are 0xRRGGBB. Blue is therefore
    // written RGB(0, 0, 255) here and kBlue there.
    COLORREF list_background;
    UINT style;
    // The blend row expects 0x7F0040: red's 0xFF halved to 0x7F, and a blue part of 0x40 that the
    // highlight colour brings in.
    uint32_t left;
    uint32_t right;
};
VNX2_BEHAVIOUR_ROW(DrawCase)

const DrawCase kDraws[] = {
    {"ILD_TRANSPARENT leaves the masked part untouched", ILC_COLOR32 | ILC_MASK, RGB(0, 0, 255), ILD_TRANSPARENT,
     kRed, kWhite},
    {"ILD_NORMAL without a background colour is transparent", ILC_COLOR32 | ILC_MASK, CLR_NONE, ILD_NORMAL, kRed,
     kWhite},
    {"ILD_NORMAL fills the masked part with the background colour", ILC_COLOR32 | ILC_MASK, RGB(0, 0, 255),
     ILD_NORMAL, kRed, kBlue},
    {"ILD_MASK draws the mask in black and white", ILC_COLOR32 | ILC_MASK, CLR_NONE, ILD_MASK, kBlack, kWhite},
    {"ILD_IMAGE ignores the mask", ILC_COLOR32 | ILC_MASK, CLR_NONE, ILD_IMAGE, kRed, kGreen},
    {"A list without a mask draws every pixel", ILC_COLOR32, CLR_NONE, ILD_TRANSPARENT, kRed, kGreen},
    {"ILD_BLEND50 mixes half of the highlight colour", ILC_COLOR32 | ILC_MASK, CLR_NONE, ILD_BLEND50, 0x7F0040,
     kWhite},
};

class ImageListDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ImageListDrawing, Pixels)
{
    const DrawCase& row = GetParam();
    ImageList list(4, 4, row.flags);
    // The masked half is green rather than white, so a drawing that ignores the mask shows kGreen
    // and can't be mistaken for the untouched white target.
    Bitmap image(4, 4, [](int x, int) { return x < 2 ? kRed : kGreen; });
    // In a mask, black marks the pixels that are drawn and white those left transparent.
    Bitmap mask(4, 4, [](int x, int) { return x < 2 ? kBlack : kWhite; });
    ASSERT_EQ(ImageList_Add(list.handle, image.handle, mask.handle), 0);
    ImageList_SetBkColor(list.handle, row.list_background);
    vnx2::test::MemoryDc target(8, 8, 32);
    // Fills the target with white, so a pixel that still reads kWhite was not drawn on.
    target.fill(0xFF);
    // Drawn at (2, 2), the image covers columns 2 to 5: red in 2 and 3, the masked half in 4 and
    // 5. The checks read the outermost columns, 2 and 5, and their neighbours outside, 1 and 6.
    ASSERT_TRUE(ImageList_Draw(list.handle, 0, target.dc(), 2, 2, row.style));
    EXPECT_EQ(target.pixel(2, 3), row.left);
    EXPECT_EQ(target.pixel(5, 3), row.right);
    EXPECT_EQ(target.pixel(1, 3), kWhite) << "nothing is drawn outside the image";
    EXPECT_EQ(target.pixel(6, 3), kWhite) << "nothing is drawn outside the image";
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageListDrawing, ::testing::ValuesIn(kDraws), vnx2::test::BehaviourName{});

TEST(ImageListDrawing, AddMaskedMakesTheKeyColourTransparent)
{
    ImageList list(4, 4, ILC_COLOR32 | ILC_MASK);
    Bitmap image(4, 4, [](int x, int) { return x < 2 ? kRed : kBlue; });
    // No mask bitmap is passed. The key is the colour of the image's right half, so columns 2 and
    // 3 become the transparent ones.
    ASSERT_EQ(ImageList_AddMasked(list.handle, image.handle, RGB(0, 0, 255)), 0);
    vnx2::test::MemoryDc target(4, 4, 32);
    target.fill(0xFF);
    ASSERT_TRUE(ImageList_Draw(list.handle, 0, target.dc(), 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(target.pixel(0, 0), kRed);
    EXPECT_EQ(target.pixel(3, 0), kWhite);
}

TEST(ImageListDrawing, DrawExDrawsOnlyThePartAsked)
{
    ImageList list(4, 4, ILC_COLOR32);
    Bitmap image(4, 4, [](int, int) { return kRed; });
    ASSERT_EQ(ImageList_Add(list.handle, image.handle, nullptr), 0);
    vnx2::test::MemoryDc target(4, 4, 32);
    target.fill(0xFF);
    // Asks for 2 columns and 1 row of the 4x4 image. Only (0, 0) and (1, 0) may turn red; (2, 0)
    // and (0, 1) are the nearest pixels beyond each edge.
    ASSERT_TRUE(ImageList_DrawEx(list.handle, 0, target.dc(), 0, 0, 2, 1, CLR_NONE, CLR_NONE, ILD_NORMAL));
    EXPECT_EQ(target.pixel(1, 0), kRed);
    EXPECT_EQ(target.pixel(2, 0), kWhite);
    EXPECT_EQ(target.pixel(0, 1), kWhite);
    EXPECT_FALSE(ImageList_Draw(list.handle, 1, target.dc(), 0, 0, ILD_NORMAL)) << "no image 1";
}

TEST(ImageListDrawing, ReplaceChangesTheDrawnImage)
{
    ImageList list(2, 2, ILC_COLOR32);
    // Twice the list's width, so one Add creates images 0 and 1, both red. Replacing image 1 must
    // then leave image 0 as it was.
    Bitmap red(4, 2, [](int, int) { return kRed; });
    Bitmap green(2, 2, [](int, int) { return kGreen; });
    ASSERT_EQ(ImageList_Add(list.handle, red.handle, nullptr), 0);
    ASSERT_TRUE(ImageList_Replace(list.handle, 1, green.handle, nullptr));
    vnx2::test::MemoryDc target(4, 2, 32);
    // The target needs no fill: the two 2x2 images side by side cover all of its 4x2 pixels.
    ASSERT_TRUE(ImageList_Draw(list.handle, 0, target.dc(), 0, 0, ILD_NORMAL));
    ASSERT_TRUE(ImageList_Draw(list.handle, 1, target.dc(), 2, 0, ILD_NORMAL));
    EXPECT_EQ(target.pixel(0, 0), kRed);
    EXPECT_EQ(target.pixel(2, 0), kGreen);
}

}  // namespace

namespace {

// An 8x8 icon: red on the left, and its right half masked out.
HICON make_icon()
{
    Bitmap colour(8, 8, [](int x, int) { return x < 4 ? kRed : kGreen; });
    Bitmap mask(8, 8, [](int x, int) { return x < 4 ? kBlack : kWhite; });
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour.handle;
    info.hbmMask = mask.handle;
    // CreateIconIndirect copies both bitmaps, so they can be deleted when this returns. The caller
    // owns the icon and must destroy it.
    return CreateIconIndirect(&info);
}

TEST(ImageListIcons, AddIconScalesTheIconToTheListSize)
{
    ImageList list(16, 16, ILC_COLOR32 | ILC_MASK);
    HICON icon = make_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(ImageList_AddIcon(list.handle, icon), 0);
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 1);
    vnx2::test::MemoryDc target(16, 16, 32);
    target.fill(0xFF);
    ASSERT_TRUE(ImageList_Draw(list.handle, 0, target.dc(), 0, 0, ILD_TRANSPARENT));
    // Scaling from 8 to 16 doubles each column, so the red half takes columns 0 to 7. Columns 3
    // and 12 come from source columns 1 and 6, away from the edge between the halves.
    EXPECT_EQ(target.pixel(3, 8), kRed);
    EXPECT_EQ(target.pixel(12, 8), kWhite) << "the mask is scaled with the image";
    EXPECT_EQ(ImageList_ReplaceIcon(list.handle, 0, icon), 0);
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 1) << "replacing keeps the count";
    EXPECT_EQ(ImageList_AddIcon(list.handle, nullptr), -1);
    DestroyIcon(icon);
}

TEST(ImageListIcons, GetIconMakesAnIconOfTheListSize)
{
    ImageList list(16, 16, ILC_COLOR32 | ILC_MASK);
    HICON icon = make_icon();
    ASSERT_EQ(ImageList_AddIcon(list.handle, icon), 0);
    // The list holds its own copy of the image, so the icon can go before GetIcon builds a new one
    // from the list.
    DestroyIcon(icon);
    HICON copy = ImageList_GetIcon(list.handle, 0, ILD_NORMAL);
    ASSERT_NE(copy, nullptr);
    ICONINFO info{};
    // GetIconInfo creates new bitmaps for the caller, so both are deleted below, apart from the
    // icon itself.
    ASSERT_TRUE(GetIconInfo(copy, &info));
    BITMAP colour{};
    ASSERT_NE(info.hbmColor, nullptr);
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 16);
    EXPECT_EQ(colour.bmHeight, 16);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // The icon draws like the image it came from.
    ImageList other(16, 16, ILC_COLOR32 | ILC_MASK);
    // Goes through a second list so that the icon's colours and its mask are both checked: losing
    // the mask would show at column 12.
    ASSERT_EQ(ImageList_AddIcon(other.handle, copy), 0);
    vnx2::test::MemoryDc target(16, 16, 32);
    target.fill(0xFF);
    ImageList_Draw(other.handle, 0, target.dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(target.pixel(3, 8), kRed);
    EXPECT_EQ(target.pixel(12, 8), kWhite);
    DestroyIcon(copy);
    EXPECT_EQ(ImageList_GetIcon(list.handle, 1, ILD_NORMAL), nullptr) << "no image 1";
}

}  // namespace


namespace {

// A 24-bit bottom-up .bmp of three 16x16 images: magenta on the left half,
// red, green and blue on the right.
void write_strip(const std::string& path)
{
    // Rows of a .bmp are padded to a multiple of 4 bytes. 48 pixels of 3 bytes make 144, already a
    // multiple, so the stride needs no rounding; another width might.
    const int width = 48, height = 16, stride = width * 3;
    // Header fields that aren't written below stay zero, among them the compression, where zero is
    // BI_RGB.
    std::vector<uint8_t> file(54 + stride * height, 0);
    // Writes the low byte first, as the format requires, whatever the host's byte order: 54
    // becomes 54, 0, 0, 0.
    auto put32 = [&](size_t at, uint32_t v) { for (int n = 0; n < 4; ++n) file[at + n] = static_cast<uint8_t>(v >> (8 * n)); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    // The pixels begin after the 14-byte file header and the 40-byte info header, whose own size
    // goes in next.
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A positive height means bottom-up rows. All rows are alike here, so the loop need not turn y
    // round.
    put32(22, height);
    file[26] = 1;
    file[28] = 24;
    const uint32_t colours[] = {kRed, kGreen, kBlue};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The remainder picks the half and the quotient the image: x = 20 gives 4, so magenta,
            // while x = 28 gives 12 and, from 28 / 16 = 1, green.
            uint32_t pixel = x % 16 < 8 ? 0xFF00FF : colours[x / 16];
            uint8_t* at = file.data() + 54 + y * stride + x * 3;
            // The format stores each pixel as blue, green, red.
            at[0] = static_cast<uint8_t>(pixel);
            at[1] = static_cast<uint8_t>(pixel >> 8);
            at[2] = static_cast<uint8_t>(pixel >> 16);
        }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

struct LoadCase {
    const char* behaviour;
    COLORREF mask;
    uint32_t left;  // pixel of image 1's left half drawn on white
};
VNX2_BEHAVIOUR_ROW(LoadCase)

const LoadCase kLoads[] = {
    {"LoadImage masks the colour of the top left pixel by default", CLR_DEFAULT, kWhite},
    {"LoadImage masks the colour given", RGB(255, 0, 255), kWhite},
    {"LoadImage with CLR_NONE masks nothing", CLR_NONE, 0xFF00FF},
};

class ImageListLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ImageListLoading, StripFromAFile)
{
    vnx2::test::TestMachine machine;
    // The file is written through the host path and then loaded by the machine's own path, so both
    // must name the same file.
    write_strip(machine.host_path(u"C:\\strip.bmp"));
    // 16 is the width of one image, which cuts the 48-pixel strip into 3.
    HIMAGELIST list = ImageList_LoadImageW(nullptr, u"C:\\strip.bmp", 16, 1, GetParam().mask, IMAGE_BITMAP,
                                           LR_LOADFROMFILE);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    vnx2::test::MemoryDc target(16, 16, 32);
    target.fill(0xFF);
    // Image 1 is magenta in columns 0 to 7 and green in 8 to 15. Only the magenta half depends on
    // the mask, so column 12 is green in each row of the table.
    ASSERT_TRUE(ImageList_Draw(list, 1, target.dc(), 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(target.pixel(2, 5), GetParam().left);
    EXPECT_EQ(target.pixel(12, 5), kGreen);
    ImageList_Destroy(list);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageListLoading, ::testing::ValuesIn(kLoads), vnx2::test::BehaviourName{});

TEST(ImageListLoadingErrors, AMissingFileGivesNoList)
{
    vnx2::test::TestMachine machine;
    EXPECT_EQ(ImageList_LoadImageW(nullptr, u"C:\\none.bmp", 16, 1, CLR_DEFAULT, IMAGE_BITMAP, LR_LOADFROMFILE), nullptr);
    // Names a missing file too, but with an image type that isn't IMAGE_BITMAP.
    EXPECT_EQ(ImageList_LoadImageW(nullptr, u"C:\\none.bmp", 16, 1, CLR_DEFAULT, 7, LR_LOADFROMFILE), nullptr);
}

}  // namespace
