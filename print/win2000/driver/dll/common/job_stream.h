// Job stream: the records the graphics driver writes to the spooler with
// WritePrinter, their writers with the 4096-byte staging buffer, and a
// reader that checks a whole stream against the layouts (for the vnx2 tool
// and the fuzz target). Every multi-byte field is little-endian; every
// record length is even.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the records are written as they lie in memory");

// Record codes.
enum : WORD {
    JOBREC_JOB_START = 1,
    JOBREC_PAGE_INFO = 2,
    JOBREC_JOB_END = 3,
    JOBREC_PAGE_TRAILER = 4,
    JOBREC_BAND_DATA = 0xC0A0,
    JOBREC_PAGE_SETUP = 0xD0A0,
    JOBREC_PAGE_START = 0xD0A1,
    JOBREC_PAGE_END = 0xD0A2,
};

constexpr DWORD JOB_START_MAGIC = 0xFADEDACE;
constexpr WORD PAGE_SETUP_MODEL_CODE = 1020;

// Flags of the job-start record.
constexpr DWORD JOBFLAG_ENGINE_PAGE = 0x2;
constexpr DWORD JOBFLAG_PRINT_ON_MISMATCH = 0x4;
constexpr DWORD JOBFLAG_OVERLAY = 0x8;
constexpr DWORD JOBFLAG_NUP = 0x10;

struct JobRecordHeader {
    WORD Code;
    WORD Length;  // header included
};
static_assert(sizeof(JobRecordHeader) == 4);

struct JobStartRecord {
    JobRecordHeader Header;
    DWORD Magic;
    LONG Copies;
    LONG Collate;
    DWORD Duplex;
    DWORD Flags;
};
static_assert(sizeof(JobStartRecord) == 24);
static_assert(offsetof(JobStartRecord, Magic) == 4);
static_assert(offsetof(JobStartRecord, Copies) == 8);
static_assert(offsetof(JobStartRecord, Collate) == 12);
static_assert(offsetof(JobStartRecord, Duplex) == 16);
static_assert(offsetof(JobStartRecord, Flags) == 20);

constexpr size_t PAGE_INFO_NAME_CHARS = 32;

struct PageInfoRecord {
    JobRecordHeader Header;
    LONG PaperSize;
    WCHAR PaperName[PAGE_INFO_NAME_CHARS];
    DWORD Reserved1;
    LONG DefaultSource;
    DWORD Reserved2;
    DWORD RepeatCount;
    DWORD Reserved3;
    DWORD Reserved4;
    DWORD BlankPage;
};
static_assert(sizeof(PageInfoRecord) == 100);
static_assert(offsetof(PageInfoRecord, PaperSize) == 4);
static_assert(offsetof(PageInfoRecord, PaperName) == 8);
static_assert(offsetof(PageInfoRecord, Reserved1) == 72);
static_assert(offsetof(PageInfoRecord, DefaultSource) == 76);
static_assert(offsetof(PageInfoRecord, Reserved2) == 80);
static_assert(offsetof(PageInfoRecord, RepeatCount) == 84);
static_assert(offsetof(PageInfoRecord, Reserved3) == 88);
static_assert(offsetof(PageInfoRecord, Reserved4) == 92);
static_assert(offsetof(PageInfoRecord, BlankPage) == 96);

// The printer's command packet for one sheet, always in portrait terms.
struct PageSetupRecord {
    JobRecordHeader Header;
    WORD DataBlocks;       // the engine manager fills it
    WORD ModelCode;
    BYTE EnginePaperCode;  // the engine manager fills it
    BYTE PageFlags;        // the engine manager fills it
    BYTE PaperSource;
    BYTE PaperOption;
    BYTE TonerDensity;
    BYTE Density2;
    BYTE Density3;
    BYTE Density4;
    BYTE Media;
    BYTE ResolutionShift;
    BYTE Fixed18;
    BYTE Fixed19;
    BYTE Fixed20;
    BYTE Fixed21;
    BYTE Refinement;
    BYTE TonerSave;
    BYTE PageWait;         // the engine manager fills it
    BYTE Reserved;
    WORD LeftOffset;
    WORD TopOffset;
    WORD BytesPerLine;
    WORD Lines;
    WORD Width;
    WORD Length;
};
static_assert(sizeof(PageSetupRecord) == 38);
static_assert(offsetof(PageSetupRecord, DataBlocks) == 4);
static_assert(offsetof(PageSetupRecord, ModelCode) == 6);
static_assert(offsetof(PageSetupRecord, EnginePaperCode) == 8);
static_assert(offsetof(PageSetupRecord, PageFlags) == 9);
static_assert(offsetof(PageSetupRecord, PaperSource) == 10);
static_assert(offsetof(PageSetupRecord, TonerDensity) == 12);
static_assert(offsetof(PageSetupRecord, Media) == 16);
static_assert(offsetof(PageSetupRecord, ResolutionShift) == 17);
static_assert(offsetof(PageSetupRecord, Fixed18) == 18);
static_assert(offsetof(PageSetupRecord, Refinement) == 22);
static_assert(offsetof(PageSetupRecord, TonerSave) == 23);
static_assert(offsetof(PageSetupRecord, PageWait) == 24);
static_assert(offsetof(PageSetupRecord, LeftOffset) == 26);
static_assert(offsetof(PageSetupRecord, TopOffset) == 28);
static_assert(offsetof(PageSetupRecord, BytesPerLine) == 30);
static_assert(offsetof(PageSetupRecord, Lines) == 32);
static_assert(offsetof(PageSetupRecord, Width) == 34);
static_assert(offsetof(PageSetupRecord, Length) == 36);

// Page start, page end and job end are the header alone.
struct PageStartRecord {
    JobRecordHeader Header;
};
struct PageEndRecord {
    JobRecordHeader Header;
};
struct JobEndRecord {
    JobRecordHeader Header;
};
static_assert(sizeof(PageStartRecord) == 4 && sizeof(PageEndRecord) == 4 && sizeof(JobEndRecord) == 4);

// A band data record is this header and one chunk of band code.
struct BandDataRecord {
    JobRecordHeader Header;
};
static_assert(sizeof(BandDataRecord) == 4);

struct PageTrailerRecord {
    JobRecordHeader Header;
    BYTE Aborted;
    BYTE Reserved;
};
static_assert(sizeof(PageTrailerRecord) == 6);
static_assert(offsetof(PageTrailerRecord, Aborted) == 4);

// The staging buffer of an output context: small records gather here so
// that a sheet's page records cost one WritePrinter.
constexpr DWORD JOB_STAGING_CAPACITY = 4096;

struct JobStagingBuffer {
    DWORD Capacity;
    DWORD WritePosition;
    DWORD Fill;
    BYTE Bytes[JOB_STAGING_CAPACITY];
};

typedef BOOL(WINAPI* PFN_WRITE_PRINTER)(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
typedef void (*PFN_JOB_PAGE_HOOK)(void* owner);

// The job-stream part of an output context. The render binding sets the
// page hooks: OnPageStart runs before a page-start record is staged (it
// reopens the render engine when the previous sheet closed it), OnPageEnd
// after the end-of-page mark of a page end (it closes the engine handle).
// The first failed or short write latches OutputFailed: nothing more is
// written, so the job can never look complete without its data.
struct JobOutput {
    HANDLE PrinterHandle;
    PFN_WRITE_PRINTER pfnWritePrinter;
    JobStagingBuffer Staging;
    BOOL OutputFailed;
    DWORD FailureError;
    PFN_JOB_PAGE_HOOK OnPageStart;
    PFN_JOB_PAGE_HOOK OnPageEnd;
    void* HookOwner;
};

// Sets up the job output for `printer`: an empty staging buffer, WritePrinter
// as the writer, no hooks. `writePrinter` may replace WritePrinter (tests).
void InitJobOutput(JobOutput* output, HANDLE printer, PFN_WRITE_PRINTER writePrinter);

// TRUE when an earlier write failed or was short; sets the last error to
// that write's error then. Document and page hooks fail on it.
BOOL JobOutputFailed(const JobOutput* output);

// What the job-start record says: the device state's copies, the devmode's
// collation and duplex, and the private devmode's flags.
struct JobStartValues {
    SHORT Copies;
    SHORT Collate;
    SHORT Duplex;
    BOOL EnginePageFlag;
    BOOL PrintOnMismatch;
    BOOL OverlayMode;
    BOOL Nup;  // more than one page per sheet
};

// What the page-information record says.
struct PageInfoValues {
    LONG PaperSize;      // Windows paper id of the sheet's paper
    LPCWSTR PaperName;   // null for none; cut to 31 characters
    SHORT DefaultSource;
};

// What the page-setup record is made of: the sheet paper row as the device
// state holds it (device dots, in the orientation of the drawing surface;
// the printable extents one less than the printable size) and the devmode
// values the record carries.
struct PageSetupValues {
    SHORT Width;
    SHORT Length;
    SHORT PrintableWidth;
    SHORT PrintableLength;
    SHORT LeftOffset;
    SHORT TopOffset;
    BOOL Landscape;        // the row is exchanged back to portrait
    LONG Resolution;       // 600 or 300
    SHORT TonerDensity;
    SHORT MediaType;
    SHORT ImageRefinement;  // 2 = on
    SHORT TonerSave;
};

// Record builders: the exact bytes of each record, without writing.
void BuildJobStartRecord(JobStartRecord* record, const JobStartValues* values);
void BuildPageInfoRecord(PageInfoRecord* record, const PageInfoValues* values);
void BuildPageSetupRecord(PageSetupRecord* record, const PageSetupValues* values);
void BuildPageTrailerRecord(PageTrailerRecord* record, BOOL aborted);

// Row length of a raster `printableWidth` + 1 dots wide, in bytes brought
// up to a multiple of four.
WORD RasterBytesPerLine(LONG printableWidth);

// Record writers. Each builds its record and writes it through
// WriteJobRecord. A null output writes nothing and returns TRUE; FALSE
// when a write failed now or earlier (JobOutputFailed).
BOOL WriteJobStart(JobOutput* output, const JobStartValues* values);
BOOL WritePageInfo(JobOutput* output, const PageInfoValues* values);
BOOL WritePageSetup(JobOutput* output, const PageSetupValues* values);
BOOL WritePageStart(JobOutput* output);
BOOL WritePageEnd(JobOutput* output);
BOOL WritePageTrailer(JobOutput* output, BOOL aborted);
BOOL WriteJobEnd(JobOutput* output);

// The one path of every record but band data: a page start runs
// OnPageStart first; a page end writes the end-of-page mark first and runs
// OnPageEnd; then the record is staged; a page trailer flushes.
BOOL WriteJobRecord(JobOutput* output, const void* record, DWORD length);

// Writes one band data record: header and payload staged, then flushed when
// `flush` is set. Nothing when `length` is 0.
BOOL WriteBandDataRecord(JobOutput* output, const BYTE* payload, DWORD length, BOOL flush);

// The end-of-page mark: the band data record "@B", flushed.
BOOL WriteEndOfPageData(JobOutput* output);

// Appends to the staging buffer; a record that does not fit flushes the
// buffer and goes out directly in WritePrinter pieces of at most 4096
// bytes. A short piece is written on from where it stopped; a failed one
// (or one that writes nothing) latches OutputFailed and returns FALSE.
BOOL StageOutput(JobOutput* output, const BYTE* bytes, DWORD length);

// Writes out the staged bytes (TRUE when there are none); the buffer is
// empty afterwards in either case.
BOOL FlushOutput(JobOutput* output);

// Codes a rendered band (rows of `bytesPerRow` bytes) into `buffer`
// (BAND_COMPRESS_BUFFER_SIZE bytes) and writes each chunk as a band data
// record. Returns the rows done; less than `rowCount` when a write failed
// or a row could not be coded (the output is then marked failed).
DWORD CompressBand(JobOutput* output, const BYTE* rows, BYTE* buffer, DWORD bytesPerRow, DWORD rowCount);

// Writes a band of white rows as one band data record (several when the
// code does not fit in `buffer` of BAND_COMPRESS_BUFFER_SIZE bytes).
// Nothing for a band without rows or width.
BOOL WriteWhiteBand(JobOutput* output, BYTE* buffer, DWORD bytesPerRow, DWORD rowCount);

// ---- Reading a job stream ----

// One sheet as the reader saw it.
struct JobSheetInfo {
    DWORD Index;        // 1 for the first sheet
    size_t Offset;      // of its page-information record
    PageInfoRecord Info;
    PageSetupRecord Setup;
    DWORD BandRecords;  // band data records, the end-of-page mark included
    size_t BandBytes;   // their payload bytes
    BOOL Aborted;       // from the trailer
};

// The reader's callbacks; any may be null. FALSE from one stops the reader
// with an error at that record.
struct JobStreamVisitor {
    void* Context;
    BOOL (*OnJobStart)(void* context, const JobStartRecord* record, size_t offset);
    // After the page-start record: the sheet's rows follow.
    BOOL (*OnSheetStart)(void* context, const JobSheetInfo* sheet);
    // Each decoded row of `sheet->Setup.BytesPerLine` bytes, from row 0 to
    // Lines - 1; none for an aborted sheet.
    BOOL (*OnSheetRow)(void* context, const JobSheetInfo* sheet, DWORD row, const BYTE* bytes);
    // After the page-trailer record.
    BOOL (*OnSheetEnd)(void* context, const JobSheetInfo* sheet);
};

struct JobStreamError {
    size_t Offset;      // of the first wrong record (or where the data ended)
    char Message[256];  // names the record and what is wrong with it
};

struct JobStreamSummary {
    DWORD JobStarts;
    DWORD Sheets;
    DWORD AbortedSheets;
};

// Reads a whole job stream: every record is checked against its layout and
// the values the driver writes, the order of records is checked, and every
// sheet's band code is decoded to exactly its Lines rows. Zero words
// between records are skipped. FALSE at the first wrong record with
// `*error` saying which and why.
BOOL ReadJobStream(const BYTE* data, size_t size, const JobStreamVisitor* visitor, JobStreamSummary* summary,
                   JobStreamError* error);
