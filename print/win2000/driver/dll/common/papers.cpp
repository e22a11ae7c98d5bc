// The paper table resource, custom papers bound to user forms, form checks
// and the metric defaults.
#include "papers.h"

#include "settings_helpers.h"

#include <algorithm>
#include <cstring>

namespace {

// Returns a pointer into the loaded module, which the caller must not free. When the resource
// isn't found, size is left as it was, so callers set it to 0 first.
const void* lock_paper_resource(HMODULE module, WORD id, DWORD* size)
{
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(PAPER_RESOURCE_TYPE));
    if (!info)
        return nullptr;
    HGLOBAL data = LoadResource(module, info);
    const void* bytes = data ? LockResource(data) : nullptr;
    *size = bytes ? SizeofResource(module, info) : 0;
    return bytes;
}

// The three ids are consecutive; callers subtract DMPAPER_CUSTOM_1 to get an index into
// CustomPapers.
bool is_custom_paper_id(int id) { return id >= DMPAPER_CUSTOM_1 && id <= DMPAPER_CUSTOM_3; }

// A length of -1 means the string ends with a terminator. Case is ignored by the rules of the
// user's locale.
bool same_name(LPCWSTR a, int aChars, LPCWSTR b, int bChars)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aChars, b, bChars) == CSTR_EQUAL;
}

// A stored binding holds at most 63 characters: a name of exactly that
// length also binds the longer form name it was cut from.
bool binds(LPCWSTR formName, LPCWSTR bound)
{
    if (!formName)
        return false;
    if (same_name(formName, -1, bound, -1))
        return true;
    // With the limit of 63, a form name of 70 characters matches if its first 63 equal the stored
    // name. A stored name of 62 characters was not cut, so it binds only a form name of the same
    // length and text.
    int boundChars = lstrlenW(bound);
    return boundChars == CUSTOM_PAPER_NAME_CHARS && lstrlenW(formName) > boundChars &&
           same_name(formName, boundChars, bound, boundChars);
}

// Form sizes are in thousandths of a millimetre and entries in tenths, so 210000 becomes 2100.
// BindCustomPapers passes only forms accepted by IsValidCustomForm, whose upper limits keep Width
// and Length within a SHORT. Right and Bottom stay edge positions, not widths.
void take_form(const FORM_INFO_1W& form, CustomPaper* entry)
{
    entry->Width = static_cast<SHORT>(form.Size.cx / 100);
    entry->Length = static_cast<SHORT>(form.Size.cy / 100);
    entry->Unit = CUSTOM_PAPER_UNIT_TENTH_MM;
    entry->Reserved = 0;
    entry->Left = form.ImageableArea.left / 100;
    entry->Top = form.ImageableArea.top / 100;
    entry->Right = form.ImageableArea.right / 100;
    entry->Bottom = form.ImageableArea.bottom / 100;
    CopyWideStringN(entry->Name, form.pName, 128);
}

}  // namespace

// Loads the table as stored in the module, with the custom rows not yet filled from a devmode. The
// caller's table is written only after all checks, so it keeps its contents on failure.
BOOL LoadPaperRowsRaw(HMODULE module, PaperSizeTable* table)
{
    if (!table) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = 0;
    const void* bytes = lock_paper_resource(module, PAPER_TABLE_RESOURCE, &size);
    if (!bytes)
        return FALSE;
    // A larger resource is accepted and its extra bytes are ignored.
    if (size < sizeof(PaperSizeTable)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    PaperSizeTable loaded;
    std::memcpy(&loaded, bytes, sizeof loaded);
    // Every index and divisor taken from the table must be usable.
    bool sound = loaded.DefaultRow < PAPER_ROW_COUNT;
    // Unit is used as a divisor in SetPaperSizeFields, and DefaultRow as an index in
    // CheckPaperSize. Neither checks the value again.
    for (const PaperRow& row : loaded.Rows)
        sound = sound && (row.Unit == PAPER_UNIT_MIL || row.Unit == PAPER_UNIT_TENTH_MM);
    if (!sound) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    *table = loaded;
    return TRUE;
}

// Width and Length keep the unit of the entry, while offsets and printable area are turned into
// dots at 300 per inch. The printable size is the distance between opposite edges.
void MakeCustomPaperRow(const CustomPaper* entry, PaperRow* row)
{
    BOOL mil = entry->Unit != CUSTOM_PAPER_UNIT_TENTH_MM;
    // Both units pass through tenths of a millimetre: 8500 mil give 8500 * 254 / 1000 = 2159, and
    // 2159 * 300 / 254 makes 2550 dots.
    auto tenth_mm = [mil](LONG v) { return mil ? ScaleByRatio(v, 254, 1000) : v; };
    auto dots = [](LONG tenthMm) { return static_cast<SHORT>(ScaleByRatio(tenthMm, 300, 254)); };
    row->Width = entry->Width;
    row->Length = entry->Length;
    row->Unit = mil ? PAPER_UNIT_MIL : PAPER_UNIT_TENTH_MM;
    row->LeftOffset = dots(tenth_mm(entry->Left));
    row->TopOffset = dots(tenth_mm(entry->Top));
    row->PrintableWidth = dots(tenth_mm(entry->Right - entry->Left));
    row->PrintableLength = dots(tenth_mm(entry->Bottom - entry->Top));
}

// Without a devmode the custom rows stay as the resource has them.
BOOL LoadPaperRows(HMODULE module, PaperSizeTable* table, const DriverDevmode* devmode)
{
    if (!LoadPaperRowsRaw(module, table))
        return FALSE;
    if (devmode)
        for (PaperRow& row : table->Rows)
            if (is_custom_paper_id(row.PaperId))
                MakeCustomPaperRow(&devmode->Private.CustomPapers[row.PaperId - DMPAPER_CUSTOM_1], &row);
    return TRUE;
}

// Returns the index of the first row with this id, or -1 if there is no table or no such row.
INT FindPaperRow(const PaperSizeTable* table, INT paperId)
{
    if (!table)
        return -1;
    // The top bit of the 16-bit id is ignored, so 0x8009 finds the row of paper 9.
    int id = paperId & 0x7FFF;
    for (int i = 0; i < PAPER_ROW_COUNT; ++i)
        if (table->Rows[i].PaperId == id)
            return i;
    return -1;
}

// Derives the paper width and length in the devmode from its paper id. If the table can't be
// loaded or the id is unknown, the old values stay.
void SetPaperSizeFields(HMODULE module, DriverDevmode* devmode)
{
    PaperSizeTable table;
    if (!devmode || !LoadPaperRowsRaw(module, &table))
        return;
    int index = FindPaperRow(&table, devmode->Public.dmPaperSize);
    if (index < 0)
        return;
    PaperRow row = table.Rows[index];
    // The raw table doesn't know the user's custom sizes, so they are taken from the devmode
    // itself. Only the size and unit are needed here, not the printable area.
    if (is_custom_paper_id(row.PaperId)) {
        const CustomPaper& entry = devmode->Private.CustomPapers[row.PaperId - DMPAPER_CUSTOM_1];
        row.Width = entry.Width;
        row.Length = entry.Length;
        row.Unit = entry.Unit ? PAPER_UNIT_MIL : PAPER_UNIT_TENTH_MM;
    }
    SHORT width = static_cast<SHORT>(ScaleByRatio(row.Width, 254, row.Unit));
    SHORT length = static_cast<SHORT>(ScaleByRatio(row.Length, 254, row.Unit));
    // Sizes are stored upright, so landscape exchanges them: 2100 x 2970 is written as 2970 x
    // 2100.
    if (devmode->Public.dmOrientation == DMORIENT_LANDSCAPE)
        std::swap(width, length);
    devmode->Public.dmPaperWidth = width;
    devmode->Public.dmPaperLength = length;
}

// FALSE means that the paper id is unknown and target, if given, now has the default paper.
// Without input or a usable table there is nothing to compare with, and the result is TRUE.
BOOL CheckPaperSize(HMODULE module, DEVMODEW* target, const DEVMODEW* input)
{
    PaperSizeTable table;
    if (!input || !LoadPaperRowsRaw(module, &table))
        return TRUE;
    if (FindPaperRow(&table, input->dmPaperSize) >= 0)
        return TRUE;
    if (target)
        target->dmPaperSize = table.Rows[table.DefaultRow].PaperId;
    return FALSE;
}

// Any default paper other than Letter counts as metric. If the resource is missing or too short,
// the answer is FALSE.
BOOL IsMetricDefaultPaper(HMODULE module)
{
    DWORD size = 0;
    const void* bytes = lock_paper_resource(module, DEFAULT_PAPER_RESOURCE, &size);
    if (!bytes || size < sizeof(WORD))
        return FALSE;
    WORD code = 0;
    std::memcpy(&code, bytes, sizeof code);
    return code != DMPAPER_LETTER;
}

// Both 1 and 2 mean not metric. An empty text gives 0 and so counts as metric, unlike a null
// pointer.
BOOL IsMetricMeasureText(LPCWSTR text)
{
    if (!text)
        return FALSE;
    // Leading digits, as a C library conversion reads them; none is 0.
    long value = 0;
    // Stopping at 1000 prevents an overflow on long digit strings: "99999" ends at 9999, which is
    // already neither 1 nor 2.
    for (LPCWSTR p = text; *p >= u'0' && *p <= u'9' && value < 1000; ++p)
        value = value * 10 + (*p - u'0');
    return value != 1 && value != 2;
}

// If the locale can't be queried, null is passed on, which gives the non-metric answer.
BOOL IsMetricLocale()
{
    WCHAR text[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 8) <= 0)
        return IsMetricMeasureText(nullptr);
    return IsMetricMeasureText(text);
}

// Decides whether a form can stand in for a custom paper. Sizes are in thousandths of a
// millimetre, and only forms whose flags equal FORM_USER qualify.
BOOL IsValidCustomForm(const FORM_INFO_1W* form, HMODULE stringModule)
{
    if (!form || form->Flags != FORM_USER)
        return FALSE;
    // Held in 64 bits so that the margin subtractions below can't overflow, whatever edges the
    // form carries.
    long long cx = form->Size.cx, cy = form->Size.cy;
    const RECTL& area = form->ImageableArea;
    // Width must be 76.2 to 215.9 mm and length 127 to 355.6 mm, and the form may not be wider
    // than long. A form of 210000 x 297000 passes; the same form turned sideways fails.
    if (cy <= 126999 || cy > 355600 || cx <= 76199 || cx > 215900 || cy < cx)
        return FALSE;
    // At least 5 mm must stay free on each side. With a width of 210000, the right edge may lie at
    // 205000 but not at 205001.
    if (area.left < 5000 || area.top < 5000 || cx - area.right < 5000 || cy - area.bottom < 5000)
        return FALSE;
    // The printable area must be at least 100 mm long and 50 mm wide.
    if (static_cast<long long>(area.bottom) - area.top <= 99999 ||
        static_cast<long long>(area.right) - area.left <= 49999)
        return FALSE;
    // A form that bears the default name of a custom paper is refused, since it couldn't be told
    // apart from a slot that has no form. If a default name can't be loaded, it is simply not
    // compared.
    for (int n = 0; n < CUSTOM_PAPER_COUNT; ++n) {
        WCHAR name[CUSTOM_PAPER_DEFAULT_NAME_CHARS + 1];
        if (LoadCustomPaperDefaultName(stringModule, name, CUSTOM_PAPER_DEFAULT_NAME_CHARS + 1, n) &&
            same_name(form->pName ? form->pName : u"", -1, name, -1))
            return FALSE;
    }
    return TRUE;
}

// Returns all forms of the printer in one block, which the caller releases with FreeGlobalBlock.
// The names point into the same block, so they must not be used after that.
FORM_INFO_1W* GetFormList(HANDLE printer, DWORD* count)
{
    if (count)
        *count = 0;
    DWORD needed = 0, returned = 0;
    // This call is expected to fail; it only asks for the size needed.
    EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
    if (needed == 0)
        return nullptr;
    auto* block = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
    if (!block)
        return nullptr;
    // Can still fail if the forms have grown since the size was asked for; the caller then gets
    // null and a count of 0.
    if (!EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(block), needed, &needed, &returned)) {
        GlobalFree(block);
        return nullptr;
    }
    if (count)
        *count = returned;
    return block;
}

void FreeGlobalBlock(void* block)
{
    if (block)
        GlobalFree(block);
}

// Gives 210 x 297 mm or 215.9 x 279.4 mm with a 5 mm margin on each side, so the metric paper gets
// Right 2050 and Bottom 2920. The name isn't touched; the caller must set it.
void SetDefaultCustomPaper(CustomPaper* entry, BOOL metric)
{
    entry->Unit = CUSTOM_PAPER_UNIT_TENTH_MM;
    entry->Reserved = 0;
    entry->Width = metric ? 2100 : 2159;
    entry->Length = metric ? 2970 : 2794;
    entry->Left = 50;
    entry->Top = 50;
    entry->Right = entry->Width - 50;
    entry->Bottom = entry->Length - 50;
}

// Fills each entry from the form its bound name points to, or with the default paper and default
// name. The first valid form that matches wins.
void BindCustomPapers(const FORM_INFO_1W* forms, DWORD formCount, const WCHAR* const boundNames[],
                      CustomPaper* entries, INT count, BOOL metric, HMODULE stringModule)
{
    if (!entries)
        return;
    count = std::clamp(count, 0, CUSTOM_PAPER_COUNT);
    for (int i = 0; i < count; ++i) {
        const WCHAR* bound = boundNames ? boundNames[i] : nullptr;
        const FORM_INFO_1W* match = nullptr;
        // A null list or an empty bound name skips the search altogether, so the slot falls back
        // to the default.
        for (DWORD f = 0; forms && bound && bound[0] && f < formCount && !match; ++f)
            if (IsValidCustomForm(&forms[f], stringModule) && binds(forms[f].pName, bound))
                match = &forms[f];
        if (match) {
            take_form(*match, &entries[i]);
            continue;
        }
        SetDefaultCustomPaper(&entries[i], metric);
        // If no default name can be loaded, the whole field is cleared so that no earlier name
        // remains beside the new size.
        if (!LoadCustomPaperDefaultName(stringModule, entries[i].Name, 128, i))
            std::memset(entries[i].Name, 0, sizeof entries[i].Name);
    }
}

// Joins the printer's forms with its stored bindings. If no forms can be listed, it returns FALSE
// and leaves the entries as they were, so the caller has to provide its own values.
BOOL FillCustomPapers(HANDLE printer, CustomPaper* entries, INT count, BOOL metric, HMODULE stringModule)
{
    DWORD formCount = 0;
    FORM_INFO_1W* forms = GetFormList(printer, &formCount);
    if (!forms || formCount == 0) {
        FreeGlobalBlock(forms);
        return FALSE;
    }
    WCHAR names[CUSTOM_PAPER_COUNT][CUSTOM_PAPER_NAME_CHARS + 1] = {};
    const WCHAR* bound[CUSTOM_PAPER_COUNT];
    // Failed reads need no handling: the name then stays empty, and BindCustomPapers gives that
    // slot the default paper.
    for (int i = 0; i < CUSTOM_PAPER_COUNT; ++i) {
        ReadCustomPaperName(printer, names[i], sizeof names[i], i);
        bound[i] = names[i];
    }
    BindCustomPapers(forms, formCount, bound, entries, count, metric, stringModule);
    FreeGlobalBlock(forms);
    return TRUE;
}

// Shared by the reader and the writer of the names, so both use the same value. Slot 0 gives
// "CustomPaperName1".
BOOL GetCustomPaperValueName(INT n, WCHAR* out, INT chars)
{
    static const char16_t kPrefix[] = u"CustomPaperName";
    constexpr int prefixChars = sizeof kPrefix / sizeof kPrefix[0] - 1;
    // The prefix has 15 characters, and the digit and terminator need two more, so a buffer of at
    // least 17 is required.
    if (n < 0 || n >= CUSTOM_PAPER_COUNT || !out || chars < prefixChars + 2)
        return FALSE;
    std::memcpy(out, kPrefix, prefixChars * sizeof(WCHAR));
    out[prefixChars] = static_cast<WCHAR>(u'1' + n);
    out[prefixChars + 1] = 0;
    return TRUE;
}

BOOL ReadCustomPaperName(HANDLE printer, WCHAR* buffer, DWORD bytes, INT n)
{
    if (!buffer || bytes < sizeof(WCHAR))
        return FALSE;
    // Cleared first, so a failure further down leaves an empty name.
    buffer[0] = 0;
    WCHAR valueName[32];
    if (!GetCustomPaperValueName(n, valueName, 32))
        return FALSE;
    // One place more than the value may fill, so the text always ends.
    WCHAR text[CUSTOM_PAPER_NAME_BYTES / sizeof(WCHAR) + 1] = {};
    DWORD type = 0, needed = 0;
    // Limits the read both to the caller's buffer and to the largest stored value. A value larger
    // than that makes the read fail rather than being cut.
    DWORD room = std::min<DWORD>(bytes, CUSTOM_PAPER_NAME_BYTES);
    if (GetPrinterDataW(printer, valueName, &type, reinterpret_cast<LPBYTE>(text), room, &needed) != ERROR_SUCCESS)
        return FALSE;
    CopyWideStringN(buffer, text, room / sizeof(WCHAR));
    return TRUE;
}

// Needs a buffer with at least one place, which is set to an empty string before anything else can
// fail.
BOOL LoadCustomPaperDefaultName(HMODULE stringModule, WCHAR* buffer, INT chars, INT n)
{
    if (!buffer || chars <= 0)
        return FALSE;
    buffer[0] = 0;
    if (!stringModule || n < 0 || n >= CUSTOM_PAPER_COUNT)
        return FALSE;
    WCHAR text[64] = {};
    if (LoadStringW(stringModule, IDS_CUSTOM_PAPER_1 + n, text, 64) <= 0)
        return FALSE;
    // Cut to the length that IsValidCustomForm compares with, so the check and the stored default
    // name don't drift apart. The string ids of the slots must be consecutive.
    text[CUSTOM_PAPER_DEFAULT_NAME_CHARS] = 0;
    CopyWideStringN(buffer, text, chars);
    return TRUE;
}

// Stores the names that ReadCustomPaperName reads back later. A failed write doesn't stop the
// rest; the result is TRUE only if each one succeeded.
BOOL WriteCustomPaperNames(HANDLE printer, const CustomPaper* entries, INT count)
{
    if (!entries)
        return FALSE;
    BOOL all = TRUE;
    count = std::clamp(count, 0, CUSTOM_PAPER_COUNT);
    for (int i = 0; i < count; ++i) {
        WCHAR valueName[32];
        // The clamped count keeps i in range and the buffer is large enough, so the result needs
        // no check.
        GetCustomPaperValueName(i, valueName, 32);
        // Never more than the readers take, and always terminated.
        WCHAR text[CUSTOM_PAPER_NAME_CHARS + 1];
        CopyWideStringN(text, entries[i].Name, CUSTOM_PAPER_NAME_CHARS + 1);
        // The size includes the terminator: a name of 5 characters is written as 12 bytes.
        DWORD bytes = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
        if (SetPrinterDataW(printer, valueName, REG_SZ, reinterpret_cast<LPBYTE>(text), bytes) != ERROR_SUCCESS)
            all = FALSE;
    }
    return all;
}
