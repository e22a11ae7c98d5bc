// The paper table resource, the custom papers bound to the spooler's user
// forms through the printer data "CustomPaperName1" to "CustomPaperName3",
// form checks and the metric or inch defaults.
#pragma once

#include "devmode.h"
#include "papers_resource.h"

#define PAPER_ROW_COUNT 12
#define FIXED_PAPER_COUNT 9
#define CUSTOM_PAPER_NAME_BYTES 128  // the printer data value, with its terminator
#define CUSTOM_PAPER_NAME_CHARS (CUSTOM_PAPER_NAME_BYTES / 2 - 1)
#define CUSTOM_PAPER_DEFAULT_NAME_CHARS 30

// One row of the paper table, little-endian i16 fields.
struct PaperRow {
    SHORT PaperId;
    SHORT PrinterCode;
    SHORT NameId;
    SHORT Unit;  // PAPER_UNIT_MIL or PAPER_UNIT_TENTH_MM
    SHORT Width;
    SHORT Length;
    SHORT PrintableWidth;  // dots at 300 dpi
    SHORT PrintableLength;
    SHORT LeftOffset;
    SHORT TopOffset;
};
static_assert(sizeof(PaperRow) == 20, "a paper row is ten i16");

// The resource PAPER_RESOURCE_TYPE / PAPER_TABLE_RESOURCE.
struct PaperSizeTable {
    WORD DefaultRow;
    PaperRow Rows[PAPER_ROW_COUNT];
};
static_assert(sizeof(PaperSizeTable) == 242 && offsetof(PaperSizeTable, Rows) == 2, "the paper table is 242 bytes");

// The twelve rows as stored. FALSE when the resource is missing, short or
// names a default row outside the table.
BOOL LoadPaperRowsRaw(HMODULE module, PaperSizeTable* table);

// The twelve rows with rows 580 to 582 made from the devmode's custom papers.
BOOL LoadPaperRows(HMODULE module, PaperSizeTable* table, const DriverDevmode* devmode);

// The row of a paper id (top bit ignored), or -1.
INT FindPaperRow(const PaperSizeTable* table, INT paperId);

// The row of one custom paper entry: size in its unit, rectangle in dots.
void MakeCustomPaperRow(const CustomPaper* entry, PaperRow* row);

// dmPaperWidth and dmPaperLength (0.1 mm) from the devmode's paper.
void SetPaperSizeFields(HMODULE module, DriverDevmode* devmode);

// TRUE when the input's paper is in the table (or the table is missing);
// otherwise the target gets the default row's paper and the result is FALSE.
BOOL CheckPaperSize(HMODULE module, DEVMODEW* target, const DEVMODEW* input);

// TRUE when the default paper resource exists and is not Letter.
BOOL IsMetricDefaultPaper(HMODULE module);

// TRUE unless the user locale measures in inches (or cannot be read).
BOOL IsMetricLocale();
// The same rule on a LOCALE_IMEASURE text; NULL is unreadable.
BOOL IsMetricMeasureText(LPCWSTR text);

// A user form that can be a custom paper (sizes in 0.001 mm). With a
// string module, the default custom paper names are not allowed.
BOOL IsValidCustomForm(const FORM_INFO_1W* form, HMODULE stringModule = nullptr);

// The printer's forms (level 1) in a zero-filled global block, or NULL with
// count 0. FreeGlobalBlock frees it.
FORM_INFO_1W* GetFormList(HANDLE printer, DWORD* count);
void FreeGlobalBlock(void* block);

// The default of a custom paper entry that no form backs (name untouched).
void SetDefaultCustomPaper(CustomPaper* entry, BOOL metric);

// Binds each entry to the first valid form of its bound name; unbound
// entries get the defaults (and the default name from stringModule). The
// printer-free core of FillCustomPapers.
void BindCustomPapers(const FORM_INFO_1W* forms, DWORD formCount, const WCHAR* const boundNames[],
                      CustomPaper* entries, INT count, BOOL metric, HMODULE stringModule = nullptr);

// The custom papers from the printer's forms. FALSE, entries untouched,
// when the printer has no forms.
BOOL FillCustomPapers(HANDLE printer, CustomPaper* entries, INT count, BOOL metric,
                      HMODULE stringModule = nullptr);

// "CustomPaperName1".."CustomPaperName3" for n = 0..2.
BOOL GetCustomPaperValueName(INT n, WCHAR* out, INT chars);
// The form name bound to custom paper n; an empty string and FALSE when unread.
BOOL ReadCustomPaperName(HANDLE printer, WCHAR* buffer, DWORD bytes, INT n);
// The default name of custom paper n, at most 30 characters; FALSE without it.
BOOL LoadCustomPaperDefaultName(HMODULE stringModule, WCHAR* buffer, INT chars, INT n);
// Writes the bound names of the entries (each cut to 63 characters).
BOOL WriteCustomPaperNames(HANDLE printer, const CustomPaper* entries, INT count);
