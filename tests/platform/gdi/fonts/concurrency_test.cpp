// The font cache and realised fonts are shared by the threads of a process.
#include <gtest/gtest.h>
#include <thread>
#include "font_test_support.h"

namespace vnx2::gdi::fonts {
namespace {

using testing::FontAsk;

// Checks that equal logical fonts share one realised object, that a flush drops the cache but not
// fonts still held, and that racing threads read the same glyph bits as a lone thread. The tests
// share the one cache of the process, so the first three use heights of their own and the threaded
// one flushes before it starts. Its single-threaded pass records the reference bitmaps that the
// threads then compare against.
TEST(FontCache, SameLogfontGivesTheSameRealisation) {
    auto a = testing::realize(FontAsk{.height = -17});
    auto b = testing::realize(FontAsk{.height = -17});
    auto c = testing::realize(FontAsk{.height = -18});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->unique(), b->unique());
    EXPECT_NE(a->unique(), c->unique());
}

TEST(FontCache, GarbageAfterTheFaceNameDoesNotMatter) {
    LOGFONTW clean = testing::make_logfont(FontAsk{.height = -19});
    LOGFONTW dirty = clean;
    // "Arial" fills indices 0 to 4 and its terminator is at 5, so the garbage starts at 6 and the
    // name itself stays intact.
    for (int i = 6; i < LF_FACESIZE; ++i) dirty.lfFaceName[i] = u'x';
    EXPECT_EQ(RealizedFont::realize(clean).get(), RealizedFont::realize(dirty).get());
}

TEST(FontCache, FontsInUseOutliveTheCache) {
    auto font = testing::realize(FontAsk{.height = -21});
    uint32_t index = font->glyph_index(U'g');
    flush_font_cache();
    // Heights -30 to -129 never equal -21, so none of these brings the flushed font back into the
    // cache.
    for (int i = 0; i < 100; ++i) testing::realize(FontAsk{.height = -(30 + i)});
    EXPECT_TRUE(font->glyph(index).width > 0);
    // `font` still holds the old object, so a new one cannot reuse its address and the pointers
    // can be compared.
    EXPECT_NE(testing::realize(FontAsk{.height = -21}).get(), font.get()) << "realised anew";
}

// Every thread realises the fonts and draws every glyph of a text; the
// results must equal what one thread alone gets.
TEST(FontCache, ManyThreadsRealiseAndReadGlyphsAtOnce) {
    const std::u16string text = u"The quick brown fox \x0421\x044A\x0435\x0448\x044C \x0435\x0449\x0451";
    const std::vector<FontAsk> asks = {
        FontAsk{.height = -12}, FontAsk{.height = -12, .weight = FW_BOLD},
        FontAsk{.face = u"Times New Roman", .height = -40, .italic = true},
        FontAsk{.face = u"Courier New", .height = -25, .escapement = 300}};
    // Indexed by font, then by character position in `text`, giving the bytes of that glyph's
    // bitmap.
    std::vector<std::vector<std::vector<uint8_t>>> expected;
    flush_font_cache();
    for (const FontAsk& ask : asks) {
        auto font = testing::realize(ask);
        ASSERT_TRUE(font);
        auto& bits = expected.emplace_back();
        for (char16_t c : text) bits.push_back(font->glyph(font->glyph_index(c)).bits);
    }
    // Drops the reference fonts, so the threads have to realise theirs again in competition.
    flush_font_cache();

    constexpr int kThreads = 12;
    // Sized before any thread starts and written by each thread only in its own slot, so it needs
    // no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Neighbouring threads start on different fonts, yet threads 0, 4 and 8 start on
                // the same one, so both kinds of contention occur.
                size_t which = (t + round) % asks.size();
                auto font = testing::realize(asks[which]);
                if (!font) { ++failures[t]; continue; }
                for (size_t i = 0; i < text.size(); ++i) {
                    const Glyph& g = font->glyph(font->glyph_index(text[i]));
                    if (g.bits != expected[which][i]) ++failures[t];
                }
                // An 'o' has an outer and an inner contour.
                if (font->outline(font->glyph_index(U'o'), {}).figures().size() != 2) ++failures[t];
                // Rounds 0, 7 and 14 flush while other threads may be realising or reading.
                if (round % 7 == 0) flush_font_cache();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace vnx2::gdi::fonts
