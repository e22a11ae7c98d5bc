// vnx2 decode-job: reads a job stream the graphics driver wrote (a host
// file), checks every record, decodes each sheet's band code and writes the
// sheet as a 1-bit PNG of its paper size with the raster at its offsets.
#include "commands.h"

#include "gdi/raster/png.h"
#include "job_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vnx2::tool {
namespace {

const char* const kDecodeJobHelp =
    "usage: vnx2 decode-job FILE --out DIR\n"
    "\n"
    "Reads a job stream of the printer driver (a host file, e.g. from vnx2 print\n"
    "--to-file), checks every record against its layout and decodes the band data.\n"
    "Each sheet is written as DIR/sheet-NNNN.png, paper-sized, 1 bit a pixel, with\n"
    "the printed area at its offsets; an aborted sheet is written white. The first\n"
    "wrong record is named with its offset and the command fails.\n";

// A sheet larger than this is not drawn (about 34 inches at 600 dpi).
constexpr int kMaxSheetDots = 20000;

// The state the stream callbacks share through their context pointer. sheet lives from SheetStart
// to SheetEnd, and failure holds the reason when a callback returns FALSE, for the command to
// print.
struct Decoding {
    std::string folder;
    std::unique_ptr<raster::OwnedSurface> sheet;
    std::string failure;
    int written = 0;
};

std::u16string_view PaperName(const PageInfoRecord& info)
{
    size_t n = 0;
    // A name that fills the whole array has no closing zero, so the length is bounded as well. The
    // view points into the record and must not outlive it.
    while (n < PAGE_INFO_NAME_CHARS && info.PaperName[n])
        ++n;
    return {info.PaperName, n};
}

std::string Narrow(std::u16string_view text)
{
    std::string out;
    // Works by UTF-16 unit, so a character outside the basic plane comes out as two question
    // marks.
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

BOOL SheetStart(void* context, const JobSheetInfo* sheet)
{
    auto* d = static_cast<Decoding*>(context);
    const PageSetupRecord& s = sheet->Setup;
    // Tested before the surface is made, because the sizes come from the file. At the limit a
    // sheet takes 20000 * 20000 / 8 = 50 million bytes.
    if (s.Width > kMaxSheetDots || s.Length > kMaxSheetDots) {
        d->failure = "sheet " + std::to_string(sheet->Index) + " of " + std::to_string(s.Width) + " x " +
                     std::to_string(s.Length) + " dots is larger than this tool draws";
        return FALSE;
    }
    // Palette entry 1 is black, as in the band, so SheetRow can OR the bits in unchanged and dots
    // without data stay white.
    d->sheet = std::make_unique<raster::OwnedSurface>(s.Width, s.Length, 1, 0);
    // The band stores 1 = black.
    d->sheet->surface().palette = {0xFFFFFF, 0x000000};
    return TRUE;
}

// Places one raster row at the sheet's offsets; what lies outside the paper
// is cut off.
BOOL SheetRow(void* context, const JobSheetInfo* sheet, DWORD row, const BYTE* bytes)
{
    auto* d = static_cast<Decoding*>(context);
    raster::Surface& surface = d->sheet->surface();
    const PageSetupRecord& s = sheet->Setup;
    long y = static_cast<long>(s.TopOffset) + row;
    // A row below the paper is dropped but still answers TRUE, since FALSE would report a failure
    // for a stream that merely prints past the edge.
    if (y >= surface.height)
        return TRUE;
    uint8_t* out = surface.row(static_cast<int32_t>(y));
    long dots = static_cast<long>(s.BytesPerLine) * 8;
    long left = s.LeftOffset;
    for (long x = 0; x < dots && left + x < surface.width;) {
        uint8_t b = bytes[x >> 3];
        // White bytes are skipped whole. x is a multiple of 8 here, because the inner loop takes
        // all 8 bits unless it meets the right edge, and that ends the outer loop too.
        if (b == 0) {
            x += 8;
            continue;
        }
        for (int bit = 0; bit < 8 && left + x < surface.width; ++bit, ++x)
            if (b & (0x80 >> bit))
                out[(left + x) >> 3] |= static_cast<uint8_t>(0x80 >> ((left + x) & 7));
    }
    return TRUE;
}

BOOL SheetEnd(void* context, const JobSheetInfo* sheet)
{
    auto* d = static_cast<Decoding*>(context);
    char name[32];
    std::snprintf(name, sizeof name, "sheet-%04u.png", sheet->Index);
    std::string path = d->folder + "/" + name;
    if (!raster::write_png(d->sheet->surface(), path)) {
        d->failure = "cannot write " + path;
        return FALSE;
    }
    const PageSetupRecord& s = sheet->Setup;
    std::printf("sheet %u: paper %d \"%s\", %u x %u dots at %d dpi, %u rows of %u bytes%s -> %s\n", sheet->Index,
                sheet->Info.PaperSize, Narrow(PaperName(sheet->Info)).c_str(), s.Width, s.Length,
                s.ResolutionShift ? 600 : 300, s.Lines, s.BytesPerLine, sheet->Aborted ? ", aborted" : "",
                path.c_str());
    // Flushed so that the sheets already done are shown ahead of an error on stderr, even when
    // stdout is a pipe.
    std::fflush(stdout);
    // Frees the picture now, so one sheet at a time is held in memory however long the job is.
    d->sheet.reset();
    ++d->written;
    return TRUE;
}

}  // namespace

int decode_job_command(const Args& args)
{
    std::string file, out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kDecodeJobHelp, stdout);
            return 0;
        }
        // --out as the last argument fails this test and falls to the unknown-option branch, which
        // is why that message mentions a missing value. A lone "-" is taken as a file name.
        if (a == "--out" && i + 1 < args.size())
            out = args[++i];
        else if (a.size() > 1 && a[0] == '-')
            return fail("decode-job: unknown option " + a + (i + 1 < args.size() ? "" : " (or its value is missing)"));
        else if (file.empty())
            file = a;
        else
            return fail("decode-job: one file at a time");
    }
    if (file.empty() || out.empty()) {
        std::fputs(kDecodeJobHelp, stderr);
        return fail("decode-job: a FILE and --out DIR are needed");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail("decode-job: cannot read " + file + ": " + std::strerror(errno));
    std::vector<BYTE> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An existing folder is fine, so a job can be decoded again over its old pictures. Parent
    // folders are not made.
    if (::mkdir(out.c_str(), 0777) != 0 && errno != EEXIST)
        return fail("decode-job: cannot make " + out + ": " + std::strerror(errno));

    Decoding d;
    d.folder = out;
    JobStreamVisitor visitor = {&d, nullptr, SheetStart, SheetRow, SheetEnd};
    JobStreamSummary summary;
    JobStreamError error;
    // Sheets are written as they end, so those before a wrong record stay in the folder although
    // the command fails.
    if (!ReadJobStream(data.data(), data.size(), &visitor, &summary, &error)) {
        std::string why = error.Message;
        // The reader's message says where it stopped; a callback's own reason, such as a picture
        // that cannot be written, is added in brackets.
        if (!d.failure.empty())
            why += " (" + d.failure + ")";
        return fail("decode-job: " + file + ": " + why);
    }
    std::printf("%s: %u bytes, %u job start%s, %u sheet%s (%u aborted)\n", file.c_str(),
                static_cast<unsigned>(data.size()), summary.JobStarts, summary.JobStarts == 1 ? "" : "s",
                summary.Sheets, summary.Sheets == 1 ? "" : "s", summary.AbortedSheets);
    return 0;
}

}  // namespace vnx2::tool
