// Metafile handles: loading from memory and from files on the machine,
// getting the bits back, deleting, and the errors of each.
#include "wmf_builder.h"

#include "gdi/metafile/metafile_handles.h"
#include "test_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

namespace {

using vnx2::test::WmfBuilder;

// Each call builds the same 54 bytes: a 9-word METAHEADER, an 8-word pen record, a 7-word
// rectangle record and the 3-word EOF, 27 words in all. WMF records store call parameters last to
// first, so {9, 9, 1, 1} is bottom, right, top, left.
std::vector<uint8_t> small_metafile()
{
    return WmfBuilder(1).record(META_CREATEPENINDIRECT, {PS_SOLID, 1, 0, 0, 0}).record(META_RECTANGLE, {9, 9, 1, 1}).build();
}

TEST(MetafileApi, BitsGoInAndComeBackOut)
{
    auto bits = small_metafile();
    // The same records as small_metafile() behind a 22-byte placeable header, so this input is 76
    // bytes while the bits expected back are still 54.
    auto placeable = WmfBuilder(1).record(META_CREATEPENINDIRECT, {PS_SOLID, 1, 0, 0, 0}).record(META_RECTANGLE, {9, 9, 1, 1}).build_placeable(100, 100, 1440);
    struct Case {
        const char* behaviour;
        std::vector<uint8_t> input;
    } cases[] = {
        {"plain bits come back as they went in", bits},
        {"a placeable header is taken and left out of the bits", placeable},
    };
    // Both inputs are compared with `bits`, not with their own input, which is what shows that the
    // placeable header was dropped.
    for (const Case& c : cases) {
        HMETAFILE mf = SetMetaFileBitsEx(UINT(c.input.size()), c.input.data());
        ASSERT_NE(mf, nullptr) << c.behaviour;
        // A null buffer with size 0 asks only for the size needed; the buffer for the second call
        // is made from that answer.
        UINT size = GetMetaFileBitsEx(mf, 0, nullptr);
        EXPECT_EQ(size, bits.size()) << c.behaviour;
        std::vector<uint8_t> out(size);
        EXPECT_EQ(GetMetaFileBitsEx(mf, size, out.data()), size) << c.behaviour;
        EXPECT_EQ(out, bits) << c.behaviour;
        // The last error is cleared first, so that a value left by an earlier call cannot satisfy
        // the check below.
        SetLastError(0);
        // One byte short, 53 for 54, must fail outright with 0 and not return a partial copy.
        EXPECT_EQ(GetMetaFileBitsEx(mf, size - 1, out.data()), 0u) << c.behaviour;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER)) << c.behaviour;
        EXPECT_EQ(GetObjectType(mf), DWORD(OBJ_METAFILE)) << c.behaviour;
        EXPECT_TRUE(DeleteMetaFile(mf)) << c.behaviour;
        EXPECT_EQ(GetObjectType(mf), 0u) << c.behaviour << ": a deleted metafile is no object";
    }
}

TEST(MetafileApi, BadArgumentsAndHandlesFailWithTheirError)
{
    auto bits = small_metafile();
    auto broken = bits;
    // Four of the EOF record's six bytes go, leaving 50 bytes under a header that still claims 27
    // words (54 bytes).
    broken.resize(broken.size() - 4);  // the EOF record cut
    // Only the handle's value is kept after the deletion. No case below creates a metafile
    // successfully, so nothing in this test can bring that value back to life.
    HMETAFILE deleted = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    ASSERT_TRUE(DeleteMetaFile(deleted));
    HMETAFILE fake = reinterpret_cast<HMETAFILE>(uintptr_t(0x1234));
    struct Case {
        const char* behaviour;
        // The lambdas capture the locals above by reference and run only in the loop below, so
        // those locals must stay unchanged until then. The "DeleteMetaFile twice" row makes the
        // second deletion; the first is the ASSERT above.
        std::function<bool()> call;  // true when the call failed
        DWORD error;
    } cases[] = {
        {"SetMetaFileBitsEx of NULL", [] { return !SetMetaFileBitsEx(10, nullptr); }, ERROR_INVALID_PARAMETER},
        {"SetMetaFileBitsEx of 0 bytes", [&] { return !SetMetaFileBitsEx(0, bits.data()); }, ERROR_INVALID_PARAMETER},
        {"SetMetaFileBitsEx of damaged bits", [&] { return !SetMetaFileBitsEx(UINT(broken.size()), broken.data()); }, ERROR_INVALID_DATA},
        {"GetMetaFileBitsEx of a deleted handle", [&] { return GetMetaFileBitsEx(deleted, 0, nullptr) == 0; }, ERROR_INVALID_HANDLE},
        {"GetMetaFileBitsEx of a value that is no handle", [&] { return GetMetaFileBitsEx(fake, 0, nullptr) == 0; }, ERROR_INVALID_HANDLE},
        {"DeleteMetaFile twice", [&] { return !DeleteMetaFile(deleted); }, ERROR_INVALID_HANDLE},
        {"DeleteMetaFile of NULL", [] { return !DeleteMetaFile(nullptr); }, ERROR_INVALID_HANDLE},
        {"PlayMetaFile of a deleted handle", [&] { return !PlayMetaFile(nullptr, deleted); }, ERROR_INVALID_HANDLE},
        {"GetMetaFileW of NULL", [] { return !GetMetaFileW(nullptr); }, ERROR_INVALID_PARAMETER},
        {"PlayMetaFileRecord of NULL", [] { return !PlayMetaFileRecord(nullptr, nullptr, nullptr, 0); }, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_TRUE(c.call()) << c.behaviour;
        EXPECT_EQ(GetLastError(), c.error) << c.behaviour;
    }
}

TEST(MetafileApi, ADeletedHandleDoesNotNameTheNextMetafile)
{
    auto bits = small_metafile();
    HMETAFILE first = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    ASSERT_TRUE(DeleteMetaFile(first));
    // Made straight after the deletion, when an allocator that simply reuses freed slots would
    // hand out the same value again.
    HMETAFILE second = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The stale handle must be refused, and the next check shows that the refused call left the
    // second metafile alive.
    EXPECT_FALSE(DeleteMetaFile(first));
    EXPECT_TRUE(vnx2::gdi::wmf::is_metafile_handle(second));
    EXPECT_TRUE(DeleteMetaFile(second));
}

TEST(MetafileApi, HandlesAreSafeAcrossThreads)
{
    auto bits = small_metafile();
    std::vector<std::thread> threads;
    // Sized before any thread starts and never resized, so each thread appends to its own element
    // without a lock. The vector is read only after the joins.
    std::vector<std::vector<HMETAFILE>> kept(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd rounds delete at once and even rounds keep the handle, so handles are freed
            // while other threads are creating theirs. Each thread keeps 100 of its 200.
            for (int i = 0; i < 200; ++i) {
                HMETAFILE h = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
                if (i % 2)
                    DeleteMetaFile(h);
                else
                    kept[size_t(t)].push_back(h);
            }
        });
    for (auto& t : threads)
        t.join();
    // A handle given out twice would collapse into one entry here, so the count shows uniqueness:
    // 4 threads times 100 kept handles is 400. Deleting from the set also frees each value once
    // only.
    std::set<HMETAFILE> distinct;
    for (auto& list : kept)
        for (HMETAFILE h : list) {
            EXPECT_EQ(GetMetaFileBitsEx(h, 0, nullptr), bits.size());
            distinct.insert(h);
        }
    EXPECT_EQ(distinct.size(), 400u);
    for (HMETAFILE h : distinct)
        EXPECT_TRUE(DeleteMetaFile(h));
}

TEST(MetafileApi, GetMetaFileReadsFilesOnTheMachine)
{
    vnx2::test::TestMachine machine;
    auto sample = std::filesystem::path(VNX2_SOURCE_DIR) / "samples";
    machine.copy_in((sample / "drawing.wmf").string(), u"C:\\Docs\\drawing.wmf");
    machine.copy_in((sample / "poster.wmf").string(), u"C:\\Docs\\poster.wmf");
    // A bitmap stored under a .wmf name, so the case that expects ERROR_INVALID_DATA depends on
    // the file's contents and not on its extension.
    machine.copy_in((sample / "photo.bmp").string(), u"C:\\Docs\\photo.wmf");
    struct Case {
        const char* behaviour;
        const char16_t* path;
        bool opens;
        // Compared only when the open fails; the 0 in the rows that open is a filler.
        DWORD error;
    } cases[] = {
        {"a placeable metafile opens", u"C:\\Docs\\drawing.wmf", true, 0},
        {"a metafile exported by a drawing program opens", u"c:\\docs\\POSTER.WMF", true, 0},
        {"a missing file fails as CreateFileW does", u"C:\\Docs\\none.wmf", false, ERROR_FILE_NOT_FOUND},
        {"a file that is no metafile fails", u"C:\\Docs\\photo.wmf", false, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        HMETAFILE mf = GetMetaFileW(c.path);
        EXPECT_EQ(mf != nullptr, c.opens) << c.behaviour;
        if (mf) {
            auto stored = vnx2::gdi::wmf::metafile_from_handle(mf);
            ASSERT_TRUE(stored) << c.behaviour;
            EXPECT_TRUE(stored->parsed.placeable.has_value()) << c.behaviour << ": the header is kept for callers";
            // The METAHEADER begins with type word 1, low byte first. Had the placeable header
            // been left in, the first byte would be 0xD7, the low byte of its key.
            EXPECT_EQ(stored->bits[0], 1) << c.behaviour << ": the bits start at the METAHEADER";
            EXPECT_TRUE(DeleteMetaFile(mf));
        } else {
            EXPECT_EQ(GetLastError(), c.error) << c.behaviour;
        }
    }
}

}  // namespace
