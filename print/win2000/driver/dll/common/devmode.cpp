// The driver devmode: default, merge with its validation, the range holder,
// the version conversions and the pages-per-sheet reduction.
#include "devmode.h"

#include "papers.h"
#include "settings_helpers.h"

#include <algorithm>
#include <cstring>

// Builds, merges, repairs and converts print settings held as a public DEVMODEW followed by the
// driver's private block. TakeStoredDevmode starts from the defaults, lays stored settings over
// them through MergeDevmode when their header fits, and ends with HoldDevmodeToRange, which also
// closes each merge of an input. Layout differences are settled in CopyDevmodeAcrossVersions,
// which reads both layouts from the headers, so a target's header must be filled in before the
// call. The pages-per-sheet functions at the end only read a devmode and turn its paper,
// orientation and quality into a percentage.
const DevmodeConversion kDevmodeConversion = {DRIVER_DEVMODE_VERSION, DRIVER_EXTRA_SIZE, DRIVER_DEVMODE_VERSION_351,
                                              DRIVER_EXTRA_SIZE_351};

namespace {

constexpr SHORT kHighQuality = 600;
constexpr SHORT kLowQuality = 300;
constexpr SHORT kMaxCopies = 999;
constexpr SHORT kUserPaper = DMPAPER_USER;

// The range of a custom paper in 0.1 mm: that of a valid user form, with the
// printable area inside it no larger than the largest form less 5 mm margins.
constexpr long long kMinCustomWidth = 762, kMaxCustomWidth = 2159;
constexpr long long kMinCustomLength = 1270, kMaxCustomLength = 3556;
// The upper bounds allow for a margin on both sides: 2159 - 100 = 2059 and 3556 - 100 = 3456. The
// fallback rectangle on the largest form therefore still passes.
constexpr long long kMinPrintableWidth = 500, kMaxPrintableWidth = 2059;
constexpr long long kMinPrintableLength = 1000, kMaxPrintableLength = 3456;
// 5 mm in each unit (197 mil is the first value that is 5 mm after truncation).
constexpr LONG kMarginTenthMm = 50, kMarginMil = 197;

bool is_device_quality(SHORT q) { return q == kHighQuality || q == kLowQuality; }

SHORT device_quality_or_high(SHORT q) { return is_device_quality(q) ? q : kHighQuality; }

SHORT max_scale(DWORD flags) { return (flags & APPCOMPAT_SCALE_400) ? 400 : 200; }

bool is_custom_paper(SHORT paper)
{
    // The mask drops the sign bit of the SHORT, so an id with its top bit set matches by its lower
    // 15 bits. HoldDevmodeToRange uses the same mask.
    int id = paper & 0x7FFF;
    return id == kUserPaper || (id >= DMPAPER_CUSTOM_1 && id <= DMPAPER_CUSTOM_3);
}

void exchange_paper_fields_in_landscape(DEVMODEW* dm)
{
    // Width and length are stored portrait-wise, so 2970 x 2100 in landscape becomes 2100 x 2970.
    // A second call changes nothing, which matters because MergeDevmode can come here twice when
    // both paper-field flags are set.
    if (dm->dmOrientation == DMORIENT_LANDSCAPE && dm->dmPaperWidth > dm->dmPaperLength)
        std::swap(dm->dmPaperWidth, dm->dmPaperLength);
}

// A nonzero unit means mil. The division truncates: 8500 mil gives 2159, while 197 mil gives
// 50.038 and so 50.
long long to_tenth_mm(long long value, SHORT unit) { return unit ? value * 254 / 1000 : value; }

// Repairs one custom paper in place, size first and printable rectangle second, because the
// rectangle is judged against the size and unit that the first step leaves.
void hold_custom_paper(CustomPaper* entry)
{
    entry->Unit = entry->Unit ? CUSTOM_PAPER_UNIT_MIL : CUSTOM_PAPER_UNIT_TENTH_MM;
    entry->Name[127] = 0;
    long long width = to_tenth_mm(entry->Width, entry->Unit);
    long long length = to_tenth_mm(entry->Length, entry->Unit);
    bool size_ok = width >= kMinCustomWidth && width <= kMaxCustomWidth && length >= kMinCustomLength &&
                   length <= kMaxCustomLength && width <= length;
    // The clamped numbers are in 0.1 mm, so the unit must change with them. The lower bound for
    // the length follows the clamped width to keep width <= length: 3000 x 2000 becomes 2159 x
    // 2159.
    if (!size_ok) {
        width = std::clamp(width, kMinCustomWidth, kMaxCustomWidth);
        length = std::clamp(length, std::max(width, kMinCustomLength), kMaxCustomLength);
        entry->Unit = CUSTOM_PAPER_UNIT_TENTH_MM;
        entry->Width = static_cast<SHORT>(width);
        entry->Length = static_cast<SHORT>(length);
    }
    // Widening before the subtraction keeps extreme stored coordinates from overflowing a LONG.
    long long dx = to_tenth_mm(static_cast<long long>(entry->Right) - entry->Left, entry->Unit);
    long long dy = to_tenth_mm(static_cast<long long>(entry->Bottom) - entry->Top, entry->Unit);
    // A repaired size also discards the rectangle, whose coordinates belonged to the old size and
    // perhaps the old unit. The positive minimum extents reject reversed edges as well.
    bool rectangle_ok = size_ok && entry->Left >= 0 && entry->Top >= 0 && entry->Right <= entry->Width &&
                        entry->Bottom <= entry->Length && dx >= kMinPrintableWidth && dx <= kMaxPrintableWidth &&
                        dy >= kMinPrintableLength && dy <= kMaxPrintableLength;
    if (!rectangle_ok) {
        LONG margin = entry->Unit ? kMarginMil : kMarginTenthMm;
        // A 2100 x 2970 paper in 0.1 mm gets the rectangle 50, 50, 2050, 2920.
        entry->Left = margin;
        entry->Top = margin;
        entry->Right = entry->Width - margin;
        entry->Bottom = entry->Length - margin;
    }
}

// An out-of-range value takes the fallback, not the nearest bound: a brightness of 150 becomes 50,
// not 100. Callers name T explicitly because the int literals would otherwise conflict with the
// field's type in deduction.
template <typename T>
void hold_to(T& field, T low, T high, T fallback)
{
    if (field < low || field > high)
        field = fallback;
}

void set_default_color_adjustment(COLORADJUSTMENT* ca)
{
    std::memset(ca, 0, sizeof *ca);
    ca->caSize = sizeof(COLORADJUSTMENT);
    // Gamma values count in ten-thousandths, so 10000 is a gamma of 1.0 and leaves the colours
    // uncorrected.
    ca->caRedGamma = ca->caGreenGamma = ca->caBlueGamma = 10000;
    ca->caReferenceWhite = 10000;
}

}  // namespace

// The private block is found through dmSize, not sizeof(DEVMODEW), so it is also right for a
// devmode with a shorter or longer public part. The signature is not looked at;
// HasDriverPrivatePart does that.
PrivateDevmode* GetPrivateDevmode(DEVMODEW* devmode)
{
    if (!devmode || devmode->dmDriverExtra == 0)
        return nullptr;
    return reinterpret_cast<PrivateDevmode*>(reinterpret_cast<BYTE*>(devmode) + devmode->dmSize);
}

const PrivateDevmode* GetPrivateDevmode(const DEVMODEW* devmode)
{
    return GetPrivateDevmode(const_cast<DEVMODEW*>(devmode));
}

// Tells this driver's private block from another's by its leading signature. The caller must have
// made sure that dmSize + dmDriverExtra bytes are readable, since only the header's own claim is
// checked here.
BOOL HasDriverPrivatePart(const DEVMODEW* devmode)
{
    if (!devmode || devmode->dmDriverExtra < sizeof(DWORD))
        return FALSE;
    // An application's private part may sit at any offset: read it bytewise.
    DWORD signature = 0;
    std::memcpy(&signature, reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize, sizeof signature);
    return signature == DRIVER_SIGNATURE;
}

BOOL BuildDefaultDevmode(HMODULE module, DriverDevmode* devmode, LPCWSTR deviceName, BOOL metric, DriverKind kind)
{
    if (!devmode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clearing everything first gives the fields not set below, such as NupMode, MediaType and
    // AppCompatFlags, a defined zero.
    std::memset(devmode, 0, sizeof *devmode);
    DEVMODEW& pub = devmode->Public;
    CopyWideStringN(pub.dmDeviceName, deviceName, CCHDEVICENAME);
    pub.dmSpecVersion = DM_SPECVERSION;
    pub.dmDriverVersion = DRIVER_DEVMODE_VERSION;
    pub.dmSize = sizeof(DEVMODEW);
    pub.dmDriverExtra = DRIVER_EXTRA_SIZE;
    pub.dmFields = DRIVER_DEVMODE_FIELDS;
    pub.dmOrientation = DMORIENT_PORTRAIT;
    pub.dmPaperSize = metric ? DMPAPER_A4 : DMPAPER_LETTER;
    pub.dmScale = 100;
    pub.dmCopies = 1;
    pub.dmDefaultSource = DRIVER_DEFAULT_SOURCE;
    pub.dmPrintQuality = kHighQuality;
    pub.dmColor = DMCOLOR_MONOCHROME;
    pub.dmDuplex = DMDUP_SIMPLEX;
    pub.dmYResolution = kHighQuality;
    pub.dmTTOption = DRIVER_TTOPTION;
    pub.dmCollate = DMCOLLATE_FALSE;
    // The form name comes from string resources, so it stays empty for the graphics kind or
    // without a module.
    if (kind == DRIVER_INTERFACE && module)
        LoadStringW(module, metric ? IDS_PAPER_A4 : IDS_PAPER_LETTER, pub.dmFormName, CCHFORMNAME);

    PrivateDevmode& prv = devmode->Private;
    prv.Signature = DRIVER_SIGNATURE;
    set_default_color_adjustment(&prv.ColorAdjustment);
    prv.HalftoneMode = 1;
    prv.Brightness = 50;
    prv.Contrast = 50;
    prv.ImageRefinement = 2;
    prv.Model = 2;
    prv.Reserved262 = 1;
    prv.DriverHalftone = 1;
    prv.TonerDensity = 31;
    prv.OutputPaperIndex = metric ? 1 : 0;
    prv.PaperCopy = pub.dmPaperSize;
    for (int i = 0; i < CUSTOM_PAPER_COUNT; ++i) {
        SetDefaultCustomPaper(&prv.CustomPapers[i], metric);
        if (kind == DRIVER_INTERFACE)
            LoadCustomPaperDefaultName(module, prv.CustomPapers[i].Name, 128, i);
    }
    prv.NoEmfSpooling = 1;
    prv.EnginePageFlag = 1;
    prv.Reserved1184 = 600;
    prv.Reserved1186 = 600;
    prv.ScalePercent = 100;
    prv.UserPaperSize = DMPAPER_CUSTOM_1;
    return TRUE;
}

// Resolves the negative DMRES_ codes to device resolutions: DMRES_HIGH (-4) and below give 600, -3
// to -1 give 300. A negative print quality sets both fields, so the second test only matters when
// dmPrintQuality was not negative.
void FixPrintQuality(DEVMODEW* devmode)
{
    if (!devmode)
        return;
    if (devmode->dmPrintQuality < 0)
        devmode->dmPrintQuality = devmode->dmYResolution = devmode->dmPrintQuality <= DMRES_HIGH ? kHighQuality
                                                                                                   : kLowQuality;
    if (devmode->dmYResolution < 0)
        devmode->dmYResolution = devmode->dmYResolution <= DMRES_HIGH ? kHighQuality : kLowQuality;
}

// For the three known structure sizes the size decides and the header's own version is ignored.
// Zero means unusable, and CopyDevmodeAcrossVersions refuses such a devmode.
WORD GetDevmodeSpecVersion(const DEVMODEW* devmode)
{
    if (!devmode)
        return 0;
    switch (devmode->dmSize) {
    case 188:
        return 0x0320;
    case 212:
        return 0x0400;
    case 220:
        return 0x0401;
    default:
        return devmode->dmSpecVersion;
    }
}

// Copies the parts both layouts have in common and returns the number of bytes, or -1 when either
// header is unusable. The target's dmSize, dmDriverExtra and dmDriverVersion must already describe
// the wanted layout.
LONG CopyDevmodeAcrossVersions(const DEVMODEW* source, DEVMODEW* target)
{
    if (!GetDevmodeSpecVersion(source) || !GetDevmodeSpecVersion(target))
        return -1;
    // The public copy overwrites the target's header with the source's, so the target's own layout
    // fields are saved here and put back afterwards.
    WORD specVersion = GetDevmodeSpecVersion(target);
    WORD driverVersion = target->dmDriverVersion;
    WORD size = target->dmSize;
    WORD extra = target->dmDriverExtra;
    // Read the source's header before the copy, which may overlap it.
    WORD sourceSize = source->dmSize;
    WORD sourceExtra = source->dmDriverExtra;
    // The smaller part sets the length, and the rest of a longer target keeps what it held. A
    // 188-byte source into a 220-byte target leaves the last 32 public bytes as they were.
    size_t publicBytes = std::min(sourceSize, size);
    size_t privateBytes = std::min(sourceExtra, extra);
    std::memmove(target, source, publicBytes);
    target->dmSpecVersion = specVersion;
    target->dmDriverVersion = driverVersion;
    target->dmSize = size;
    target->dmDriverExtra = extra;
    // The private blocks start at different offsets when the public sizes differ, so they need a
    // copy of their own.
    std::memmove(reinterpret_cast<BYTE*>(target) + size, reinterpret_cast<const BYTE*>(source) + sourceSize,
                 privateBytes);
    return static_cast<LONG>(publicBytes + privateBytes);
}

// Brings the checked fields back into range in place. It reads AppCompatFlags for the scale
// limits, so those must be settled before the call.
void HoldDevmodeToRange(HMODULE module, DriverDevmode* devmode, DriverKind kind)
{
    if (!devmode)
        return;
    DEVMODEW& pub = devmode->Public;
    PrivateDevmode& prv = devmode->Private;
    PaperSizeTable table;
    BOOL haveTable = LoadPaperRowsRaw(module, &table);

    if (pub.dmOrientation != DMORIENT_PORTRAIT && pub.dmOrientation != DMORIENT_LANDSCAPE)
        pub.dmOrientation = DMORIENT_PORTRAIT;
    int paperRow = haveTable ? FindPaperRow(&table, pub.dmPaperSize) : -1;
    // DMPAPER_USER has meaning only to the interface kind and is kept there; for the graphics kind
    // an id without a table row gives way to the default row. If the table could not be loaded,
    // the paper size stays unchecked.
    if (haveTable && paperRow < 0 && !(kind == DRIVER_INTERFACE && (pub.dmPaperSize & 0x7FFF) == kUserPaper)) {
        paperRow = table.DefaultRow;
        pub.dmPaperSize = table.Rows[paperRow].PaperId;
    }
    hold_to<SHORT>(pub.dmScale, 10, max_scale(prv.AppCompatFlags), 100);
    // Copies go to the nearest bound instead of a fallback: 0 becomes 1 and 5000 becomes 999.
    pub.dmCopies = std::clamp<SHORT>(pub.dmCopies, 1, kMaxCopies);
    // Negative qualities are the DMRES_ codes, which FixPrintQuality resolves.
    if (!is_device_quality(pub.dmPrintQuality) && (pub.dmPrintQuality < DMRES_HIGH || pub.dmPrintQuality > DMRES_DRAFT))
        pub.dmPrintQuality = kHighQuality;
    if (!is_device_quality(pub.dmYResolution) && (pub.dmYResolution < DMRES_HIGH || pub.dmYResolution > DMRES_DRAFT))
        pub.dmYResolution = kHighQuality;
    hold_to<SHORT>(pub.dmCollate, DMCOLLATE_FALSE, DMCOLLATE_TRUE, DMCOLLATE_FALSE);
    hold_to<SHORT>(pub.dmDuplex, DMDUP_SIMPLEX, DMDUP_HORIZONTAL, DMDUP_SIMPLEX);
    pub.dmDefaultSource = DRIVER_DEFAULT_SOURCE;
    pub.dmDeviceName[CCHDEVICENAME - 1] = 0;
    pub.dmFormName[CCHFORMNAME - 1] = 0;

    hold_to<SHORT>(prv.HalftoneMode, 0, 2, 1);
    hold_to<SHORT>(prv.Brightness, 0, 100, 50);
    hold_to<SHORT>(prv.Contrast, 0, 100, 50);
    hold_to<SHORT>(prv.ImageRefinement, 1, 2, 2);
    // Only these five densities are accepted. Others are not rounded to a neighbour: 60 becomes
    // 31, not 63.
    switch (prv.TonerDensity) {
    case 0:
    case 15:
    case 31:
    case 47:
    case 63:
        break;
    default:
        prv.TonerDensity = 31;
    }
    // Falls back to the row found for dmPaperSize above, or to row 0 when there is none, as with a
    // user paper or a table that did not load.
    if (prv.OutputPaperIndex < 0 || prv.OutputPaperIndex >= PAPER_ROW_COUNT)
        prv.OutputPaperIndex = static_cast<SHORT>(paperRow >= 0 ? paperRow : 0);
    for (CustomPaper& entry : prv.CustomPapers)
        hold_custom_paper(&entry);
    // Modes 1 to 4 are those PagesPerSheetFactor has a formula for; 0 gives 100 percent.
    hold_to<SHORT>(prv.NupMode, 0, 4, 0);
    hold_to<SHORT>(prv.NupOrder[0], 0, 1, 0);
    for (int i = 1; i < 4; ++i)
        hold_to<SHORT>(prv.NupOrder[i], 0, 3, 0);
    prv.OverlayMode = prv.OverlayMode ? 1 : 0;
    hold_to<SHORT>(prv.ScalePercent, 10, max_scale(prv.AppCompatFlags), 100);
    hold_to<SHORT>(prv.UserPaperSize, DMPAPER_CUSTOM_1, DMPAPER_CUSTOM_3, DMPAPER_CUSTOM_1);
    hold_to<BYTE>(prv.MediaType, 0, 3, 0);
}

// Takes over public fields mostly as the input's dmFields announce them, while the private block
// is taken whole or not at all. A null input succeeds and leaves the target untouched, without a
// range check.
BOOL MergeDevmode(HMODULE module, DriverDevmode* target, const DEVMODEW* input, BOOL useTargetFlags, DriverKind kind)
{
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!input)
        return TRUE;
    BOOL signedInput = HasDriverPrivatePart(input);
    // Starting from the target gives the conversion its layout and keeps the target's values
    // wherever a shorter input has none. A failed conversion only spoils this copy, so the target
    // stays unchanged.
    DriverDevmode copy = *target;
    if (CopyDevmodeAcrossVersions(input, &copy.Public) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Foreign private bytes never supply compatibility flags.
    DWORD flags = (useTargetFlags || !signedInput) ? target->Private.AppCompatFlags : copy.Private.AppCompatFlags;
    const DEVMODEW& in = copy.Public;
    DEVMODEW& out = target->Public;
    DWORD fields = in.dmFields;

    if (fields & DM_DEFAULTSOURCE) {
        out.dmDefaultSource = DRIVER_DEFAULT_SOURCE;
        out.dmFields |= DM_DEFAULTSOURCE;
    }
    if (fields & DM_ORIENTATION) {
        out.dmOrientation = (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE)
                                ? in.dmOrientation
                                : DMORIENT_PORTRAIT;
        out.dmFields |= DM_ORIENTATION;
    }
    if (fields & DM_PAPERSIZE) {
        // The graphics kind needs a concrete paper, so the user id is replaced by the custom paper
        // selected in the private block: the input's if signed, else the target's. The interface
        // kind keeps the id itself.
        if ((flags & APPCOMPAT_USER_PAPER) && in.dmPaperSize == kUserPaper) {
            if (kind == DRIVER_GRAPHICS)
                out.dmPaperSize = signedInput ? copy.Private.UserPaperSize : target->Private.UserPaperSize;
            else
                out.dmPaperSize = kUserPaper;
        } else if (CheckPaperSize(module, &out, &in)) {
            out.dmPaperSize = in.dmPaperSize;
        }
        // Both dimensions come along with the paper size even if the input does not announce them.
        // The compatibility flags further down decide whether their field bits are set or cleared.
        out.dmPaperLength = in.dmPaperLength;
        out.dmPaperWidth = in.dmPaperWidth;
        out.dmFields |= DM_PAPERSIZE;
    }
    if (fields & DM_SCALE) {
        // Without the flag an application's scale is dropped: a dmScale of 50 ends as 100 with
        // DM_SCALE cleared. With it, an out-of-range scale also becomes 100.
        if (flags & APPCOMPAT_HONOUR_DMSCALE) {
            out.dmScale = (in.dmScale >= 10 && in.dmScale <= max_scale(flags)) ? in.dmScale : 100;
            out.dmFields |= DM_SCALE;
        } else {
            out.dmScale = 100;
            out.dmFields &= ~DM_SCALE;
        }
    }
    if (fields & DM_COPIES) {
        out.dmCopies = std::clamp<SHORT>(in.dmCopies, 1, kMaxCopies);
        out.dmFields |= DM_COPIES;
    }
    // Stands after the copies step so that it overrides the count just merged, and applies even
    // when the input announces no copies.
    if (flags & APPCOMPAT_SINGLE_COPY) {
        out.dmFields &= ~DM_COPIES;
        out.dmCopies = 1;
    }
    if (fields & DM_PRINTQUALITY) {
        // Whatever is not 300 or 600 becomes 600 here, the negative DMRES_ codes included.
        out.dmPrintQuality = device_quality_or_high(in.dmPrintQuality);
        out.dmFields |= DM_PRINTQUALITY;
    }
    if (fields & DM_COLOR) {
        out.dmColor = DMCOLOR_MONOCHROME;
        out.dmFields |= DM_COLOR;
    }
    if (fields & DM_COLLATE)
        out.dmCollate = (in.dmCollate == DMCOLLATE_FALSE || in.dmCollate == DMCOLLATE_TRUE) ? in.dmCollate
                                                                                            : DMCOLLATE_FALSE;
    if (flags & APPCOMPAT_NO_COLLATE)
        out.dmFields &= ~DM_COLLATE;
    if (fields & DM_TTOPTION) {
        out.dmTTOption = DRIVER_TTOPTION;
        out.dmFields |= DM_TTOPTION;
    }
    if (fields & DM_YRESOLUTION) {
        out.dmYResolution = device_quality_or_high(in.dmYResolution);
        out.dmFields |= DM_YRESOLUTION;
    }
    // Puts DMRES_ codes in place of the resolutions merged above; HoldDevmodeToRange lets them
    // pass, and FixPrintQuality maps them to 600 or 300. Any input quality other than DMRES_HIGH
    // or 600 gives DMRES_MEDIUM.
    if (flags & APPCOMPAT_DEVICE_QUALITY) {
        // Decided on the application's own quality, before the rule above.
        SHORT code = (in.dmPrintQuality == DMRES_HIGH || in.dmPrintQuality == kHighQuality) ? DMRES_HIGH : DMRES_MEDIUM;
        out.dmPrintQuality = code;
        out.dmYResolution = code;
    }
    if (flags & APPCOMPAT_PAPER_FIELDS) {
        exchange_paper_fields_in_landscape(&out);
        out.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    // Must follow the step above: for a paper that is not custom it clears the two bits that step
    // may have set. It tests the merged paper size, not the input's.
    if (flags & APPCOMPAT_CUSTOM_PAPER_FIELDS) {
        if (is_custom_paper(out.dmPaperSize)) {
            exchange_paper_fields_in_landscape(&out);
            out.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        } else {
            out.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
        }
    }
    // An unsigned block belongs to another driver, so its bytes stay in the copy. For a signed one
    // the flags are written again, since the assignment brings in the input's even when the
    // target's were chosen.
    if (signedInput) {
        target->Private = copy.Private;
        target->Private.AppCompatFlags = flags;
    }
    // Comes last because the private block just taken over has not been checked, and its flags set
    // the scale limits.
    HoldDevmodeToRange(module, target, kind);
    return TRUE;
}

// Succeeds for any non-null working devmode: stored settings that do not fit or cannot be merged
// are passed over, leaving the defaults.
BOOL TakeStoredDevmode(HMODULE module, DriverDevmode* working, const DEVMODEW* stored, size_t storedBytes,
                       LPCWSTR deviceName, BOOL metric, DriverKind kind)
{
    if (!working) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BuildDefaultDevmode(module, working, deviceName, metric, kind);
    // Only a devmode whose header fits the bytes it came in is read at all.
    constexpr size_t header = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    // The byte count is tested first, so the header is not read from a shorter buffer. The
    // announced parts must then fit as well: 220 public and 1000 private bytes need at least 1220.
    if (stored && storedBytes >= header && stored->dmSize >= header &&
        size_t(stored->dmSize) + stored->dmDriverExtra <= storedBytes)
        MergeDevmode(module, working, stored, FALSE, kind);
    // Needed for the path on which no merge took place; after a successful merge it repeats the
    // same checks.
    HoldDevmodeToRange(module, working, kind);
    return TRUE;
}

// Returns 0 on failure with the last error set, 1 after a conversion and 2 for the driver default
// request. Without a conversion record the driver's own is used.
INT ConvertDevmode(LPCWSTR printerName, const DEVMODEW* input, DEVMODEW* output, LONG* size, DWORD mode,
                   const DevmodeConversion* conversion)
{
    (void)printerName;
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!conversion)
        conversion = &kDevmodeConversion;
    switch (mode) {
    case CDM_CONVERT: {
        // The caller states the wanted layout in the output's header, and the room is measured
        // against it.
        if (output && *size >= LONG(output->dmSize) + output->dmDriverExtra &&
            CopyDevmodeAcrossVersions(input, output) >= 0) {
            *size = LONG(output->dmSize) + output->dmDriverExtra;
            return 1;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    case CDM_CONVERT351: {
        LONG needed = DEVMODE_SIZE_351 + conversion->Extra351;
        // A null or short output works as a size query: the needed size is handed back with the
        // error, so the caller can allocate and call again.
        if (!output || *size < needed) {
            *size = needed;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // The header is written before the copy because CopyDevmodeAcrossVersions takes the target
        // layout from it.
        output->dmSpecVersion = DEVMODE_SPEC_351;
        output->dmSize = DEVMODE_SIZE_351;
        output->dmDriverVersion = conversion->Version351;
        output->dmDriverExtra = conversion->Extra351;
        if (CopyDevmodeAcrossVersions(input, output) < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        *size = needed;
        return 1;
    }
    case CDM_DRIVER_DEFAULT: {
        LONG needed = LONG(sizeof(DEVMODEW)) + conversion->CurrentExtra;
        BOOL room = output && *size >= needed;
        *size = needed;
        // The needed size is reported either way. Nothing is written to the output in this mode,
        // and the separate result 2 keeps it apart from a finished conversion.
        if (!room) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return 2;
    }
    default:
        // An unknown mode converted nothing: never report it as done.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

// Hands the working settings out in a layout the caller's devmode can hold. Without a caller
// devmode the whole working devmode is copied, and the output must have room for it.
BOOL CopyDevmodeToCaller(const DEVMODEW* working, const DEVMODEW* caller, DEVMODEW* output)
{
    if (!working || !output) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!caller) {
        std::memmove(output, working, size_t(working->dmSize) + working->dmDriverExtra);
        return TRUE;
    }
    // The public and private parts are chosen separately, each with its version number. A caller
    // with 188 + 2000 bytes and a working devmode with 220 + 1000 give an output of 188 + 1000.
    const DEVMODEW* smallerPublic = caller->dmSize <= working->dmSize ? caller : working;
    const DEVMODEW* smallerPrivate = caller->dmDriverExtra <= working->dmDriverExtra ? caller : working;
    // All four values are read before the output is written, so the output may be the same memory
    // as the caller's devmode.
    WORD specVersion = smallerPublic->dmSpecVersion, size = smallerPublic->dmSize;
    WORD driverVersion = smallerPrivate->dmDriverVersion, extra = smallerPrivate->dmDriverExtra;
    output->dmSpecVersion = specVersion;
    output->dmSize = size;
    output->dmDriverVersion = driverVersion;
    output->dmDriverExtra = extra;
    return CopyDevmodeAcrossVersions(working, output) > 0;
}

// Returns the percentage at which one page fits its cell, the tighter of the two directions,
// rounded down. In modes 1 and 3 the page lies turned on the sheet, so its width is set against
// the sheet's height and the reverse; modes 2 and 4 keep its direction.
INT PagesPerSheetFactor(INT nupMode, BOOL landscape, INT pw, INT ph, INT l, INT t)
{
    if (pw <= 0 || ph <= 0)
        return 100;
    switch (nupMode) {
    case 1:
        return landscape ? std::min((pw / 2 - l) * 100 / ph, ph * 100 / pw)
                         : std::min((ph / 2 - t) * 100 / pw, pw * 100 / ph);
    case 2:
        // A 2 by 2 grid: with pw 4800, ph 6400 and offsets of 50, the width gives 235000 / 4800 =
        // 48 and the height 315000 / 6400 = 49, so the result is 48.
        return std::min((pw / 2 - l) * 100 / pw, (ph / 2 - t) * 100 / ph);
    case 3:
        // Four cells along one side and two along the other. In portrait with the same numbers,
        // (6400 - 300) / 4 = 1525 gives 31, (2400 - 50) * 100 / 6400 gives 36, and the result is
        // 31.
        return landscape ? std::min((pw - 6 * l) / 4 * 100 / ph, (ph / 2 - t) * 100 / pw)
                         : std::min((ph - 6 * t) / 4 * 100 / pw, (pw / 2 - l) * 100 / ph);
    case 4:
        return std::min((pw - 4 * l) / 3 * 100 / pw, (ph - 4 * t) / 3 * 100 / ph);
    default:
        return 100;
    }
}

INT NupReductionPercent(HMODULE module, const DriverDevmode* devmode)
{
    if (!devmode)
        return 100;
    INT nup = devmode->Private.NupMode;
    PaperSizeTable table;
    // The mode is tested first, so the paper table is loaded only when there is something to
    // reduce.
    if (nup < 1 || nup > 4 || !LoadPaperRowsRaw(module, &table))
        return 100;
    INT index = FindPaperRow(&table, devmode->Public.dmPaperSize);
    PaperRow row = table.Rows[index >= 0 ? index : table.DefaultRow];
    // A custom paper's geometry comes from the devmode, not the table, and is brought to 300 dots
    // per inch. The 121 taken off covers the 60-dot offset at both edges and one dot more.
    if (row.PaperId >= DMPAPER_CUSTOM_1 && row.PaperId <= DMPAPER_CUSTOM_3) {
        const CustomPaper& entry = devmode->Private.CustomPapers[row.PaperId - DMPAPER_CUSTOM_1];
        LONG unit = entry.Unit ? PAPER_UNIT_MIL : PAPER_UNIT_TENTH_MM;
        row.PrintableWidth = static_cast<SHORT>(ScaleByRatio(entry.Width, 300, unit) - 121);
        row.PrintableLength = static_cast<SHORT>(ScaleByRatio(entry.Length, 300, unit) - 121);
        row.LeftOffset = row.TopOffset = 60;
    }
    BOOL landscape = devmode->Public.dmOrientation == DMORIENT_LANDSCAPE;
    // PagesPerSheetFactor expects the sheet as it is viewed, so extents and offsets are exchanged
    // together before the call.
    if (landscape) {
        std::swap(row.PrintableWidth, row.PrintableLength);
        std::swap(row.LeftOffset, row.TopOffset);
    }
    SHORT q = devmode->Public.dmPrintQuality;
    // The devmode is const and may still hold a DMRES_ code, so the code is resolved here by the
    // rule of FixPrintQuality. The 300-dpi geometry is then scaled to this resolution: at 600 an
    // offset of 60 becomes 120.
    LONG r = q < 0 ? (q <= DMRES_HIGH ? kHighQuality : kLowQuality) : device_quality_or_high(q);
    return PagesPerSheetFactor(nup, landscape, ScaleByRatio(row.PrintableWidth, r, 300) - 1,
                               ScaleByRatio(row.PrintableLength, r, 300) - 1, ScaleByRatio(row.LeftOffset, r, 300),
                               ScaleByRatio(row.TopOffset, r, 300));
}
