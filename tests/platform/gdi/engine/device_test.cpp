// A printer device over the recording test driver: the order of the
// lifecycle hooks, which hook each drawing call reaches with which objects,
// and the fall-backs when a hook refuses.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include <winddi.h>
#include "gdi/engine/engine.h"
#include "one_glyph_font.h"
#include "recording_driver.h"
#include "test_machine.h"

namespace vnx2::gdi::engine {
namespace {

using raster::Path;
using raster::Rect;
using raster::Region;

// The fixture and Device::open have to name the same path, so that the log read through the
// fixture belongs to the driver the engine is running.
constexpr char16_t kDriver[] = u"C:\\drivers\\RECDRV.DLL";

// With close set to false the last side is missing and the figure stays open, which lets a test
// check that a fill closes it by itself.
Path rect_path(int l, int t, int r, int b, bool close = true) {
    Path p;
    p.move_to(raster::to_fix({l, t}));
    p.line_to(raster::to_fix({r, t}));
    p.line_to(raster::to_fix({r, b}));
    p.line_to(raster::to_fix({l, b}));
    if (close) p.close_figure();
    return p;
}

// A single open segment. The driver logs it as "BE2": a first and last batch with two points and
// no closing flag.
Path line_path(int x0, int y0, int x1, int y1) {
    Path p;
    p.move_to(raster::to_fix({x0, y0}));
    p.line_to(raster::to_fix({x1, y1}));
    return p;
}

// Splits at newlines. A final newline adds no empty entry, and a last line without one is still
// kept: "a\nb\n" and "a\nb" both give two lines. Empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The fixture holds its own reference to the driver DLL next to the engine's. The log can
// therefore still be read after the last device is gone and the engine has finished with the
// driver, which several tests rely on.
class RecordingDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // The binary has to be installed in the test machine before LoadLibraryW can find it under
        // this path.
        machine_.install_binary("RECDRV.DLL", kDriver);
        module_ = LoadLibraryW(kDriver);
        ASSERT_NE(module_, nullptr);
        configure_ = reinterpret_cast<PFN_RecDrvConfigure>(GetProcAddress(module_, "RecDrvConfigure"));
        log_ = reinterpret_cast<PFN_RecDrvLog>(GetProcAddress(module_, "RecDrvLog"));
        clear_ = reinterpret_cast<PFN_RecDrvClearLog>(GetProcAddress(module_, "RecDrvClearLog"));
        // A missing export stops the test here, before a null function pointer could be called.
        ASSERT_TRUE(configure_ && log_ && clear_);
    }
    void TearDown() override {
        // The module is null when SetUp failed to load it. Devices are locals of the test bodies,
        // so they are destroyed before this reference is released.
        if (module_) FreeLibrary(module_);
    }

    // The driver's first hooks run inside Device::open, so the configuration must be in place
    // before it and the log must be emptied before it. A test that wants a second device in the
    // same log calls Device::open directly, since this helper would erase the earlier lines.
    std::unique_ptr<Device> open(const RecDrvConfig& config = {}) {
        configure_(&config);
        clear_();
        return Device::open(kDriver, nullptr, u"Test Printer", nullptr);
    }
    std::vector<std::string> log() {
        // The first call, with no buffer, returns the length of the text. The extra character
        // makes room for the terminator, which the resize below removes again.
        std::string text(log_(nullptr, 0) + 1, '\0');
        log_(text.data(), static_cast<ULONG>(text.size()));
        text.resize(text.size() - 1);
        return lines_of(text);
    }
    // The log from the first line that starts with `from` on.
    std::vector<std::string> calls(const std::string& prefix = "Drv") {
        // Keeps the matching lines in log order, wherever they stand. Searching with rfind from
        // position 0 can match only at the start of a line, so a hook name inside the arguments of
        // another line doesn't count.
        std::vector<std::string> out;
        for (auto& l : log())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    // Declared first, so it is destroyed last among the members. TearDown has released the DLL by
    // then.
    test::TestMachine machine_;
    HMODULE module_ = nullptr;
    PFN_RecDrvConfigure configure_ = nullptr;
    PFN_RecDrvLog log_ = nullptr;
    PFN_RecDrvClearLog clear_ = nullptr;
};

// The hook name ends at the first space. A line without arguments, such as "DrvStartPage", has no
// space, and substr then returns all of it.
std::vector<std::string> names(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(l.substr(0, l.find(' ')));
    return out;
}

// Follows one device through opening, a document, a reset and destruction, clearing the log
// between the stages so that each comparison covers just its own hooks.
TEST_F(RecordingDriver, LifecycleFollowsTheOrderWindowsCallsTheHooks) {
    auto device = open();
    ASSERT_TRUE(device);
    auto opened = calls();
    ASSERT_EQ(names(opened), (std::vector<std::string>{"DrvEnableDriver", "DrvEnablePDEV", "DrvCompletePDEV",
                                                       "DrvEnableSurface"}));
    EXPECT_EQ(opened[0], "DrvEnableDriver version=0x30100 size=1") << "the engine version of Windows XP";
    EXPECT_EQ(opened[1], "DrvEnablePDEV name=Test Printer patterns=6 devmode=none gdiinfo=1 devinfo=1");
    EXPECT_EQ(opened[3], "DrvEnableSurface associated=1");

    clear_();
    EXPECT_TRUE(device->start_doc(u"Letter", 12));
    EXPECT_TRUE(device->start_page());
    EXPECT_TRUE(device->send_page());
    EXPECT_TRUE(device->end_doc(ED_ABORTDOC));
    // The job number and the document name come from start_doc, and ED_ABORTDOC arrives as
    // flags=1.
    EXPECT_EQ(calls(), (std::vector<std::string>{"DrvStartDoc Letter job=12 surface=device:1:200x100",
                                                 "DrvStartPage", "DrvSendPage", "DrvEndDoc flags=1"}));

    clear_();
    // This calls the method of Device, which returns a new device. The new PDEV is enabled, handed
    // the old one through DrvResetPDEV and given its surface before the old surface and PDEV are
    // disabled. DrvEnableDriver is absent because the driver stays enabled throughout.
    auto next = device->reset(nullptr);
    ASSERT_TRUE(next);
    EXPECT_EQ(names(calls()), (std::vector<std::string>{"DrvEnablePDEV", "DrvResetPDEV", "DrvCompletePDEV",
                                                        "DrvEnableSurface", "DrvDisableSurface", "DrvDisablePDEV"}));
    clear_();
    // This is the reset of unique_ptr, which destroys the old Device object. Its PDEV is already
    // gone, so destruction must not call the disabling hooks a second time.
    device.reset();
    EXPECT_TRUE(calls().empty()) << "the old device was disabled by the reset";
    // The last PDEV goes here. The surface is disabled before the PDEV, and the driver itself
    // comes last.
    next.reset();
    EXPECT_EQ(calls(), (std::vector<std::string>{"DrvDisableSurface deleted=1", "DrvDisablePDEV palette=1",
                                                 "DrvDisableDriver"}));
}

// The configuration leaves the hook out of the function table while the DLL still exports it. The
// engine has to find it by name, and the count of one also rules out a second call.
TEST_F(RecordingDriver, AnExportedDrvDisableDriverIsCalledWhenTheTableLeavesItOut) {
    RecDrvConfig config;
    config.disable_driver_exported_only = TRUE;
    auto device = open(config);
    ASSERT_TRUE(device);
    device.reset();
    EXPECT_EQ(calls("DrvDisableDriver").size(), 1u) << "the driver's last PDEV went";
}

// The second device is opened past the helper so that the log keeps the first DrvEnableDriver
// line. The driver is enabled with its first PDEV and disabled with its last, whichever device
// that belongs to.
TEST_F(RecordingDriver, TwoDevicesShareOneEnabledDriver) {
    auto a = open();
    auto b = Device::open(kDriver, nullptr, u"Second", nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(names(calls("DrvEnableDriver")).size(), 1u);
    a.reset();
    EXPECT_TRUE(calls("DrvDisableDriver").empty()) << "a PDEV of the driver remains";
    b.reset();
    EXPECT_EQ(calls("DrvDisableDriver").size(), 1u);
}

TEST_F(RecordingDriver, CapsComeFromTheDriversGdiInfo) {
    auto device = open();
    ASSERT_TRUE(device);
    const DeviceCaps& c = device->caps();
    EXPECT_EQ(c.technology, DT_RASPRINTER);
    EXPECT_EQ(c.horz_res, 200);
    EXPECT_EQ(c.vert_res, 100);
    // 200 pixels at 600 per inch are about 8.466 mm, which is reported as 8 whole millimetres.
    EXPECT_EQ(c.horz_size_mm, 8) << "negative sizes are micrometres: 8466 um";
    EXPECT_EQ(c.logpixels_x, 600);
    EXPECT_EQ(c.physical_width, 220);
    EXPECT_EQ(c.physical_offset_y, 15);
    EXPECT_EQ(c.bits_pixel, 1);
    EXPECT_EQ(device->surface()->width(), 200);
    // Code that works on either kind of surface must test pixels() for null before using it.
    // Drawing on a device goes through the hooks instead.
    EXPECT_EQ(device->surface()->pixels(), nullptr) << "a device surface has no pixels";
}

// The setup function changes one switch of a default configuration, so each case fails at a single
// known place.
struct OpenFailure {
    const char* behaviour;
    std::function<void(RecDrvConfig&)> setup;
};

// The base fixture is not parameterised, so the parameter interface is added beside it and the
// driver helpers stay available.
class RecordingDriverOpen : public RecordingDriver, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(RecordingDriverOpen, FailsAndLeavesNoPdev) {
    RecDrvConfig config;
    GetParam().setup(config);
    // Cleared first, so that a nonzero value afterwards must have been set by the failing open.
    SetLastError(0);
    auto device = open(config);
    EXPECT_EQ(device, nullptr);
    EXPECT_NE(GetLastError(), 0u);
    // Opening stops before the surface stage in both cases, so no surface hook may appear in the
    // log.
    EXPECT_TRUE(calls("DrvEnableSurface").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RecordingDriverOpen,
    ::testing::Values(OpenFailure{"DrvEnablePDEV_refuses", [](RecDrvConfig& c) { c.fail_enable_pdev = TRUE; }},
                      OpenFailure{"the_palette_cannot_be_created", [](RecDrvConfig& c) { c.fail_palette = TRUE; }}),
    [](const auto& info) { return std::string(info.param.behaviour); });

// Nothing is installed under this name, so the failure comes from loading the driver and not from
// one of its hooks.
TEST_F(RecordingDriver, MissingDriverFailsWithALastError) {
    SetLastError(0);
    EXPECT_EQ(Device::open(u"C:\\drivers\\NOSUCH.DLL", nullptr, u"X", nullptr), nullptr);
    EXPECT_NE(GetLastError(), 0u);
}

// The new PDEV is enabled, its DrvResetPDEV refuses, and that PDEV is disabled again. It never got
// a surface, so no DrvDisableSurface appears. The old device was not touched and must still start
// a document.
TEST_F(RecordingDriver, RefusedResetKeepsTheOldDevice) {
    RecDrvConfig config;
    config.fail_reset_pdev = TRUE;
    auto device = open(config);
    ASSERT_TRUE(device);
    clear_();
    EXPECT_EQ(device->reset(nullptr), nullptr);
    EXPECT_EQ(names(calls()), (std::vector<std::string>{"DrvEnablePDEV", "DrvResetPDEV", "DrvDisablePDEV"}));
    EXPECT_TRUE(device->start_doc(u"Still", 1));
}

// The result of the hook comes back unchanged as the result of escape. The sizes are in bytes, so
// the single WORD is logged as in=2, and the missing output buffer as out=0.
TEST_F(RecordingDriver, EscapeReachesDrvEscape) {
    RecDrvConfig config;
    config.escape_result = 1;
    auto device = open(config);
    ASSERT_TRUE(device);
    WORD copies = 3;
    EXPECT_EQ(device->escape(17, sizeof copies, &copies, 0, nullptr), 1u);
    EXPECT_EQ(calls("DrvEscape"), (std::vector<std::string>{"DrvEscape 17 in=2 out=0"}));
}

// One Bezier segment with its control points on opposite sides of the line between its ends. It
// can't be flattened to a single straight segment.
Path curve() {
    Path p;
    p.move_to(raster::to_fix({10, 10}));
    p.bezier_to(raster::to_fix({20, 0}), raster::to_fix({30, 20}), raster::to_fix({40, 10}));
    return p;
}

TEST_F(RecordingDriver, CurvesReachDriversThatAnnounceBeziers) {
    RecDrvConfig config;
    // The flag is added to the default capabilities and does not replace them, so the other
    // behaviour of the driver stays as in the remaining tests.
    config.graphics_caps |= GCAPS_BEZIERS;
    auto device = open(config);
    ASSERT_TRUE(device);
    clear_();
    ASSERT_TRUE(stroke_path(*device->surface(), curve(), PenDesc{}, Region(Rect{0, 0, 200, 100}), DrawState{}));
    auto strokes = calls("DrvStrokePath");
    ASSERT_EQ(strokes.size(), 1u);
    // The Z marks a batch of Bezier points. The four points arrive exactly as the path was built.
    EXPECT_NE(strokes[0].find("path=[BEZ4 10,10 20,0 30,20 40,10]"), std::string::npos) << strokes[0];
}

// The default capabilities lack GCAPS_BEZIERS, so the engine must turn the curve into lines before
// calling the hook. The exact number of points is left open; the checks rule out a Bezier batch
// and a batch of just four points, which could be the control points passed on as lines.
TEST_F(RecordingDriver, CurvesAreFlattenedForOtherDrivers) {
    auto device = open();
    ASSERT_TRUE(device);
    clear_();
    ASSERT_TRUE(stroke_path(*device->surface(), curve(), PenDesc{}, Region(Rect{0, 0, 200, 100}), DrawState{}));
    auto strokes = calls("DrvStrokePath");
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_NE(strokes[0].find("path=[BE"), std::string::npos) << strokes[0];
    EXPECT_EQ(strokes[0].find('Z'), std::string::npos) << "no Bezier batch: " << strokes[0];
    EXPECT_EQ(strokes[0].find("path=[BE4 "), std::string::npos) << "more than the control points";
}

// The style is left at its default, which is solid. The unique value identifies a brush across
// calls and matters for brushes the driver realises.
BrushDesc solid(COLORREF c, uint64_t unique = 0) {
    BrushDesc b;
    b.color = c;
    b.unique = unique;
    return b;
}

// Two descriptions with the same nonzero unique value stand for the same brush, which lets the
// engine reuse what the driver realised for it.
BrushDesc hatch(int style, COLORREF c, uint64_t unique) {
    BrushDesc b;
    b.style = BrushDesc::Style::Hatch;
    b.hatch = style;
    b.color = c;
    b.unique = unique;
    return b;
}

// Bands one pixel high on the even rows, with empty rows between them so that they can't merge
// into one rectangle. For n = 17 the last band is row 32, so the bounds end at 33, and the driver
// receives 15 rectangles followed by 2.
Region stripes(int n) {
    std::vector<Rect> r;
    for (int i = 0; i < n; ++i) r.push_back({0, 2 * i, 100, 2 * i + 1});
    return Region::from_rects(r);
}

// The setup may be null, which means the default configuration. The expected strings are compared
// as whole lines, so a change in the log format of the driver affects every case with expected
// calls.
struct DrawCase {
    const char* behaviour;
    std::function<void(RecDrvConfig&)> setup;
    std::function<bool(Surface&)> draw;
    std::vector<std::string> expected;   // the hook calls, in order
};

class RecordingDriverDrawing : public RecordingDriver, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(RecordingDriverDrawing, ReachesTheHooksWithTheirObjects) {
    const DrawCase& c = GetParam();
    RecDrvConfig config;
    // Calling an empty std::function throws, so cases without a setup skip it.
    if (c.setup) c.setup(config);
    auto device = open(config);
    ASSERT_TRUE(device);
    // Opening the device has already logged its lifecycle hooks. Clearing them leaves the calls
    // made by the drawing itself.
    clear_();
    // The drawing must succeed even when a hook refuses it, because the engine then has to finish
    // by another route.
    EXPECT_TRUE(c.draw(*device->surface()));
    EXPECT_EQ(calls(), c.expected);
}

// The size of the device surface. A clip this large cuts nothing away and is logged as clip=0; one
// rectangle that cuts is 1, and a complex clip is 3.
const Region kWhole(Rect{0, 0, 200, 100});
// The value is passed on with the clip and appears as uniq= in the log. States built by default
// give 0.
DrawState state_with_clip(uint32_t unique) {
    DrawState s;
    s.clip_unique = unique;
    return s;
}

// The shift is done in 64 bits, so an index above 31 still gives the right bit. The index must
// stay below 64.
constexpr ULONGLONG bit(ULONG index) { return ULONGLONG{1} << index; }

// The pixel at the upper left is set, and the leftmost pixel is the highest bit of its byte, so
// the first row is logged as row0=0x80.
std::shared_ptr<Surface> mono_bitmap(int w, int h) {
    auto s = Surface::create_bitmap(w, h, 1);
    s->pixels()->set_pixel(0, 0, 1);
    return s;
}

// In the path text B and E mark the first and last batch, C a closed figure, and the number counts
// points. The mix holds the background operation in its high byte and the foreground one in its
// low byte, so 0xD0D is R2_COPYPEN twice. A bitmap is logged as format code and size, with code 1
// for one bit and 5 for 24 bits per pixel. A brush of 0xFFFFFFFF is not a solid colour and carries
// an rbrush value instead, which is null when the driver refuses to realise it.
INSTANTIATE_TEST_SUITE_P(
    Engine, RecordingDriverDrawing,
    ::testing::Values(
        DrawCase{"fill_reaches_DrvFillPath_with_a_closed_path", nullptr,
                 [](Surface& s) {
                     // The alternate rule arrives as options=1, and the clip identity 4 as uniq=4.
                     return fill_path(s, rect_path(10, 10, 50, 30), raster::FillRule::Alternate, kWhole, solid(0),
                                      state_with_clip(4));
                 },
                 {"DrvFillPath clip=0 bounds=(0,0,200,100) uniq=4 path=[BEC4 10,10 50,10 50,30 10,30] brush=0x0 "
                  "mix=0xD0D options=1"}},
        DrawCase{"an_open_figure_is_closed_for_the_fill", nullptr,
                 [](Surface& s) {
                     // The path is built without its closing side, yet the hook sees the same
                     // closed batch as in the case above. The winding rule arrives as options=2.
                     return fill_path(s, rect_path(10, 10, 50, 30, false), raster::FillRule::Winding, kWhole,
                                      solid(RGB(255, 255, 255)), DrawState{});
                 },
                 {"DrvFillPath clip=0 bounds=(0,0,200,100) uniq=0 path=[BEC4 10,10 50,10 50,30 10,30] "
                  "brush=0xFFFFFF mix=0xD0D options=2"}},
        DrawCase{"a_clip_rectangle_across_the_drawing_is_DC_RECT", nullptr,
                 [](Surface& s) {
                     // The clip ends at x = 30, inside the figure that runs from 10 to 50. The
                     // path is still passed whole, and cutting it is left to the driver through
                     // the clip object.
                     return fill_path(s, rect_path(10, 10, 50, 30), raster::FillRule::Alternate,
                                      Region(Rect{0, 0, 30, 100}), solid(0), DrawState{});
                 },
                 {"DrvFillPath clip=1 bounds=(0,0,30,100) uniq=0 path=[BEC4 10,10 50,10 50,30 10,30] brush=0x0 "
                  "mix=0xD0D options=1"}},
        DrawCase{"a_refused_fill_is_painted_through_the_region_of_its_path",
                 [](RecDrvConfig& c) { c.refuse = bit(INDEX_DrvFillPath); },
                 [](Surface& s) {
                     // After the refusal the engine converts the path to a region and passes that
                     // as the clip of DrvPaint. The fill rule is already used up by then, so the
                     // second call has no options.
                     return fill_path(s, rect_path(10, 10, 50, 30), raster::FillRule::Alternate, kWhole, solid(0),
                                      DrawState{});
                 },
                 {"DrvFillPath clip=0 bounds=(0,0,200,100) uniq=0 path=[BEC4 10,10 50,10 50,30 10,30] brush=0x0 "
                  "mix=0xD0D options=1",
                  "DrvPaint clip=3 bounds=(10,10,50,30) uniq=0 rects=[(10,10,50,30)] brush=0x0 mix=0xD0D"}},
        DrawCase{"complex_clips_enumerate_top_down_in_batches_of_15", nullptr,
                 [](Surface& s) { return paint_region(s, stripes(17), solid(0), DrawState{}); },
                 {"DrvPaint clip=3 bounds=(0,0,100,33) uniq=0 rects=[(0,0,100,1)(0,2,100,3)(0,4,100,5)(0,6,100,7)"
                  "(0,8,100,9)(0,10,100,11)(0,12,100,13)(0,14,100,15)(0,16,100,17)(0,18,100,19)(0,20,100,21)"
                  "(0,22,100,23)(0,24,100,25)(0,26,100,27)(0,28,100,29)][(0,30,100,31)(0,32,100,33)] brush=0x0 "
                  "mix=0xD0D"}},
        DrawCase{"a_hatch_brush_is_realised_once_with_a_two_entry_table", nullptr,
                 [](Surface& s) {
                     // Both fills use unique value 77, so a single DrvRealizeBrush serves them and
                     // both carry rbrush=102. In the colour table entry 0 is the white background
                     // and entry 1 the hatch colour, with red in the low byte as in a COLORREF:
                     // 0xFF.
                     DrawState st;
                     return fill_path(s, rect_path(10, 10, 50, 30), raster::FillRule::Alternate, kWhole,
                                      hatch(HS_FDIAGONAL, RGB(255, 0, 0), 77), st) &&
                            fill_path(s, rect_path(60, 10, 90, 30), raster::FillRule::Alternate, kWhole,
                                      hatch(HS_FDIAGONAL, RGB(255, 0, 0), 77), st);
                 },
                 {"DrvRealizeBrush hatch=2 target=device:1:200x100 pattern=bitmap:1:8x8 xlate=table{0xFFFFFF,0xFF} "
                  "row0=0x80",
                  "DrvFillPath clip=0 bounds=(0,0,200,100) uniq=0 path=[BEC4 10,10 50,10 50,30 10,30] "
                  "brush=0xFFFFFFFF rbrush=102 mix=0xD0D options=1",
                  "DrvFillPath clip=0 bounds=(0,0,200,100) uniq=0 path=[BEC4 60,10 90,10 90,30 60,30] "
                  "brush=0xFFFFFFFF rbrush=102 mix=0xD0D options=1"}},
        DrawCase{"a_transparent_hatch_has_a_background_mix_of_no_operation", nullptr,
                 [](Surface& s) {
                     // In mix 0xB0D the high byte 0x0B is R2_NOP, so the driver leaves the gaps
                     // alone while the lines are still copied. The pattern is realised in the same
                     // way as for an opaque hatch.
                     DrawState st;
                     st.bk_mode = TRANSPARENT;
                     return paint_region(s, Region(Rect{0, 0, 8, 8}), hatch(HS_CROSS, 0, 0), st);
                 },
                 {"DrvRealizeBrush hatch=4 target=device:1:200x100 pattern=bitmap:1:8x8 xlate=table{0xFFFFFF,0x0} "
                  "row0=0xFF",
                  "DrvPaint clip=1 bounds=(0,0,8,8) uniq=0 brush=0xFFFFFFFF rbrush=104 mix=0xB0D"}},
        DrawCase{"a_refused_realisation_leaves_no_realised_brush",
                 [](RecDrvConfig& c) { c.refuse = bit(INDEX_DrvRealizeBrush); },
                 [](Surface& s) { return paint_region(s, Region(Rect{0, 0, 8, 8}), hatch(HS_CROSS, 0, 5), DrawState{}); },
                 {"DrvRealizeBrush hatch=4 target=device:1:200x100 pattern=bitmap:1:8x8 xlate=table{0xFFFFFF,0x0} "
                  "row0=0xFF",
                  "DrvPaint clip=1 bounds=(0,0,8,8) uniq=0 brush=0xFFFFFFFF rbrush=null mix=0xD0D"}},
        DrawCase{"a_dashed_cosmetic_line_carries_its_style_in_style_units", nullptr,
                 [](Surface& s) {
                     // The lengths 6 and 2 are style units, not pixels. They keep the 3 to 1 ratio
                     // of the 18 and 6 pixel runs drawn on bitmaps. The flag line=0x8 marks the
                     // line as styled.
                     PenDesc pen;
                     pen.style = PS_DASH;
                     return stroke_path(s, line_path(0, 5, 100, 5), pen, kWhole, DrawState{});
                 },
                 {"DrvStrokePath clip=0 bounds=(0,0,200,100) uniq=0 path=[BE2 0,5 100,5] brush=0x0 line=0x8 "
                  "style=6,2 mix=0xD0D"}},
        DrawCase{"a_complex_clip_gives_the_stroke_its_clip_lines", nullptr,
                 [](Surface& s) {
                     // The clip passed on is reduced to the row the line touches, (0,5,60,6). The
                     // clip lines give the visible runs along the segment with both ends included,
                     // so the columns from 0 up to 20 are written 0-19.
                     std::vector<Rect> parts{{0, 0, 20, 100}, {40, 0, 60, 100}};
                     return stroke_path(s, line_path(0, 5, 100, 5), PenDesc{}, Region::from_rects(parts),
                                        DrawState{});
                 },
                 {"DrvStrokePath clip=3 bounds=(0,5,60,6) uniq=0 rects=[(0,5,20,6)(40,5,60,6)] "
                  "path=[BE2 0,5 100,5] brush=0x0 line=0x0 style= mix=0xD0D cliplines=[0,5>100,5 state=0x0 "
                  "0-19 40-59]"}},
        DrawCase{"a_wide_line_without_geometric_widening_is_filled_as_its_outline", nullptr,
                 [](Surface& s) {
                     // The default capabilities don't include geometric widening, so the engine
                     // widens the line itself. Ten pixels centred on y = 50 reach from 45 to 55,
                     // flat caps keep the ends at 20 and 120, and the outline is filled by the
                     // winding rule.
                     PenDesc pen;
                     pen.style = PS_GEOMETRIC | PS_ENDCAP_FLAT;
                     pen.width = 10;
                     return stroke_path(s, line_path(20, 50, 120, 50), pen, kWhole, DrawState{});
                 },
                 {"DrvFillPath clip=0 bounds=(0,0,200,100) uniq=0 path=[BEC4 20,45 120,45 120,55 20,55] brush=0x0 "
                  "mix=0xD0D options=2"}},
        DrawCase{"a_wide_line_goes_to_DrvStrokePath_with_geometric_widening",
                 [](RecDrvConfig& c) { c.graphics_caps |= GCAPS_GEOMETRICWIDE; },
                 [](Surface& s) {
                     // The same pen and line as in the case above. With the capability set, the
                     // driver gets the bare centre line with line=0x1 for geometric and does the
                     // widening itself.
                     PenDesc pen;
                     pen.style = PS_GEOMETRIC | PS_ENDCAP_FLAT;
                     pen.width = 10;
                     return stroke_path(s, line_path(20, 50, 120, 50), pen, kWhole, DrawState{});
                 },
                 {"DrvStrokePath clip=0 bounds=(0,0,200,100) uniq=0 path=[BE2 20,50 120,50] brush=0x0 line=0x1 "
                  "style= mix=0xD0D"}},
        DrawCase{"a_refused_stroke_is_painted_as_its_pixels",
                 [](RecDrvConfig& c) { c.refuse = bit(INDEX_DrvStrokePath); },
                 [](Surface& s) { return stroke_path(s, line_path(0, 5, 10, 5), PenDesc{}, kWhole, DrawState{}); },
                 {"DrvStrokePath clip=0 bounds=(0,0,200,100) uniq=0 path=[BE2 0,5 10,5] brush=0x0 line=0x0 style= "
                  "mix=0xD0D",
                  "DrvPaint clip=3 bounds=(0,5,10,6) uniq=0 rects=[(0,5,10,6)] brush=0x0 mix=0xD0D"}},
        DrawCase{"stroke_and_fill_reaches_its_own_hook", nullptr,
                 [](Surface& s) {
                     // The outline and the interior go out in one call, with the black default pen
                     // and the white fill as separate brushes. Falling back to a separate fill and
                     // stroke would add lines to the log.
                     return stroke_and_fill_path(s, rect_path(10, 10, 20, 20), raster::FillRule::Alternate, PenDesc{},
                                                 solid(RGB(255, 255, 255)), kWhole, DrawState{});
                 },
                 {"DrvStrokeAndFillPath clip=0 bounds=(0,0,200,100) uniq=0 path=[BEC4 10,10 20,10 20,20 10,20] "
                  "stroke brush=0x0 fill brush=0xFFFFFF line=0x0 style= mix=0xD0D options=1"}},
        DrawCase{"pattern_blits_reach_DrvBitBlt_without_a_source", nullptr,
                 [](Surface& s) {
                     // The operation 0xF0F0 copies the brush and reads no source, so there is no
                     // colour translation to pass either.
                     BrushDesc b = solid(0);
                     return bit_blt(s, Rect{5, 5, 15, 15}, nullptr, {}, nullptr, {}, &b, 0xF0F0, kWhole, DrawState{});
                 },
                 {"DrvBitBlt src=none mask=none clip=0 bounds=(0,0,200,100) uniq=0 xlate=none rect=(5,5,15,15) "
                  "srcpt=0,0 brush=0x0 rop=0xF0F0"}},
        DrawCase{"a_mono_source_copy_reaches_DrvCopyBits_with_black_and_white", nullptr,
                 [](Surface& s) {
                     // The default text and background colours are black and white, which become
                     // the two entries of the table for source bits 0 and 1. A plain copy without
                     // mask or brush goes to DrvCopyBits and not to DrvBitBlt.
                     auto src = mono_bitmap(8, 8);
                     return bit_blt(s, Rect{5, 5, 13, 13}, src.get(), {0, 0}, nullptr, {}, nullptr, SRCCOPY, kWhole,
                                    DrawState{});
                 },
                 {"DrvCopyBits dst=device:1:200x100 src=bitmap:1:8x8 clip=0 bounds=(0,0,200,100) uniq=0 "
                  "xlate=table{0x0,0xFFFFFF} rect=(5,5,13,13) srcpt=0,0 row0=0x80"}},
        DrawCase{"a_masked_rop_is_split_into_passes_the_driver_can_do", nullptr,
                 [](Surface& s) {
                     // The whole operation is offered to DrvBitBlt first. The copy that follows
                     // handles the pixels whose mask bit is 1: bits 1 and 2 of a target starting
                     // at x = 10 give the clip (11,10,13,11). Where the mask is 0 the operation
                     // 0xAA keeps the destination, so no second pass is needed.
                     auto src = mono_bitmap(4, 1);
                     auto mask = Surface::create_bitmap(4, 1, 1);
                     mask->pixels()->set_pixel(1, 0, 1);
                     mask->pixels()->set_pixel(2, 0, 1);
                     return bit_blt(s, Rect{10, 10, 14, 11}, src.get(), {0, 0}, mask.get(), {0, 0}, nullptr, 0xAACC,
                                    kWhole, DrawState{});
                 },
                 {"DrvBitBlt src=bitmap:1:4x1 mask=bitmap:1:4x1 clip=0 bounds=(0,0,200,100) uniq=0 "
                  "xlate=table{0x0,0xFFFFFF} rect=(10,10,14,11) srcpt=0,0 brush=none rop=0xAACC",
                  "DrvCopyBits dst=device:1:200x100 src=bitmap:1:4x1 clip=3 bounds=(11,10,13,11) uniq=0 "
                  "rects=[(11,10,13,11)] xlate=table{0x0,0xFFFFFF} rect=(10,10,14,11) srcpt=0,0 row0=0x80"}},
        DrawCase{"a_halftoning_stretch_calls_DrvCopyBits_once_with_black_and_white", nullptr,
                 [](Surface& s) {
                     // The stretch hook sees the original 24 bpp source. The copy that follows
                     // already has the target size of 40 by 40 in one bit per pixel, so scaling
                     // and reduction to black and white are done before it. Splitting the result
                     // into several copies would add lines and fail the case.
                     auto src = Surface::create_bitmap(4, 4, 24);
                     DrawState st;
                     st.stretch_mode = HALFTONE;
                     return stretch_blt(s, Rect{0, 0, 40, 40}, *src, Rect{0, 0, 4, 4}, nullptr, {}, nullptr, SRCCOPY,
                                        kWhole, st);
                 },
                 {"DrvStretchBlt src=bitmap:5:4x4 clip=0 bounds=(0,0,200,100) uniq=0 xlate=trivial "
                  "dst=(0,0,40,40) srcrect=(0,0,4,4) mode=4",
                  "DrvCopyBits dst=device:1:200x100 src=bitmap:1:40x40 clip=0 bounds=(0,0,200,100) uniq=0 "
                  "xlate=table{0x0,0xFFFFFF} rect=(0,0,40,40) srcpt=0,0 row0=0x0"}},
        DrawCase{"text_reaches_DrvTextOut_with_positions_and_glyph_bits", nullptr,
                 [](Surface& s) {
                     // The glyph origin 0,-2 is relative to the position, so at y = 30 the two
                     // rows of the glyph lie on 28 and 29. Its first row 0xA0 is the bits 101, ink
                     // at the left and right with a gap between.
                     OneGlyphFont font;
                     GlyphPosition g[] = {{1, {20, 30}}, {1, {24, 30}}};
                     return text_out(s, font, g, Rect{20, 20, 28, 32}, nullptr, kWhole, DrawState{});
                 },
                 {"DrvTextOut glyphs=2 clip=0 bounds=(0,0,200,100) uniq=0 bk=(20,20,28,32) opaque=none fore "
                  "brush=0x0 back brush=0xFFFFFF mix=0xD0D type=0x4 first=20,30 bits=3x2 origin=0,-2 row0=0xA0"}},
        DrawCase{"refused_text_is_painted_as_the_ink_of_its_glyphs",
                 [](RecDrvConfig& c) { c.refuse = bit(INDEX_DrvTextOut); },
                 [](Surface& s) {
                     // The fallback turns the glyph bits into a region: pixels 20 and 22 on row 28
                     // and pixel 21 on row 29, painted with the text brush. The gaps stay out of
                     // the region, so nothing is painted there.
                     OneGlyphFont font;
                     GlyphPosition g[] = {{1, {20, 30}}};
                     return text_out(s, font, g, Rect{20, 20, 28, 32}, nullptr, kWhole, DrawState{});
                 },
                 {"DrvTextOut glyphs=1 clip=0 bounds=(0,0,200,100) uniq=0 bk=(20,20,28,32) opaque=none fore "
                  "brush=0x0 back brush=0xFFFFFF mix=0xD0D type=0x4 first=20,30 bits=3x2 origin=0,-2 row0=0xA0",
                  "DrvPaint clip=3 bounds=(20,28,23,30) uniq=0 rects=[(20,28,21,29)(22,28,23,29)(21,29,22,30)] "
                  "brush=0x0 mix=0xD0D"}},
        DrawCase{"without_the_paint_hook_a_paint_becomes_a_pattern_blit",
                 [](RecDrvConfig& c) { c.hooks = HOOK_BITBLT; },
                 [](Surface& s) { return paint_region(s, Region(Rect{1, 2, 3, 4}), solid(0), DrawState{}); },
                 {"DrvBitBlt src=none mask=none clip=1 bounds=(1,2,3,4) uniq=0 xlate=none rect=(1,2,3,4) "
                  "srcpt=none brush=0x0 rop=0xF0F0"}},
        DrawCase{"nothing_visible_calls_no_hook", nullptr,
                 [](Surface& s) {
                     // The clip starts at x = 100 and the figure ends at 50, so they don't meet.
                     // The call still reports success, since drawing nothing is the correct
                     // result.
                     return fill_path(s, rect_path(10, 10, 50, 30), raster::FillRule::Alternate,
                                      Region(Rect{100, 50, 120, 60}), solid(0), DrawState{});
                 },
                 {}}),
    [](const auto& info) { return std::string(info.param.behaviour); });

}  // namespace
}  // namespace vnx2::gdi::engine
