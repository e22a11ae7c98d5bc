// Job stream reader: walks a whole stream, checks each record against its
// layout, the values the driver writes and the order of records, and
// decodes each sheet's band code to exactly its rows.
#include "job_stream.h"

#include "band_code.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Also serves as the test for known codes: ReadJobStream rejects a record when this returns null,
// so a code missing here never reaches Reader::Record.
const char* RecordName(WORD code)
{
    switch (code) {
    case JOBREC_JOB_START: return "job-start";
    case JOBREC_PAGE_INFO: return "page-information";
    case JOBREC_JOB_END: return "job-end";
    case JOBREC_PAGE_TRAILER: return "page-trailer";
    case JOBREC_BAND_DATA: return "band data";
    case JOBREC_PAGE_SETUP: return "page-setup";
    case JOBREC_PAGE_START: return "page-start";
    case JOBREC_PAGE_END: return "page-end";
    default: return nullptr;
    }
}

// What the walk has accepted so far, and so which record may come next. A full sheet runs from
// BETWEEN_SHEETS down to AFTER_PAGE_END and back to BETWEEN_SHEETS. Only BandData moves on from
// IN_BANDS, when it meets the end-of-page mark.
enum ReadState {
    EXPECT_JOB_START,
    BETWEEN_SHEETS,
    AFTER_PAGE_INFO,
    AFTER_PAGE_SETUP,
    IN_BANDS,
    AFTER_END_MARK,
    AFTER_PAGE_END,
    AFTER_JOB_END,
};

// State of one walk over the stream. Neither the data nor the visitor is owned, so both must
// outlive the walk. Once PageStart has run, the decoder is set up with the address of the row
// buffer and of this object, so a Reader must not be copied or moved in mid-sheet.
struct Reader {
    const BYTE* data;
    size_t size;
    const JobStreamVisitor* visitor;
    JobStreamSummary summary{};
    JobStreamError* error;
    ReadState state = EXPECT_JOB_START;
    JobSheetInfo sheet{};
    // Buffer for one decoded row, sized anew for each sheet by PageStart.
    std::vector<BYTE> row;
    BandDecoder decoder{};
    uint64_t payloadStart = 0;  // decoder code offset where the record's payload began
    size_t recordOffset = 0;
    WORD code = 0;
    // Set from the page-information record until the trailer has been accepted. It decides whether
    // Fail adds the sheet number to its message.
    bool inSheet = false;

    // Fails at the current record.
    BOOL Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Without an error object the formatting is skipped, but the walk still fails. The
        // finished text reads like "offset 96: band data record of sheet 2: no band code (length
        // 4)". Both the detail and the whole message are cut to their buffers if too long.
        if (error) {
            error->Offset = recordOffset;
            char what[200];
            va_list args;
            va_start(args, format);
            std::vsnprintf(what, sizeof what, format, args);
            va_end(args);
            const char* name = RecordName(code);
            char record[48];
            if (name)
                std::snprintf(record, sizeof record, "%s record", name);
            else
                std::snprintf(record, sizeof record, "record of code 0x%04X", code);
            std::string text = "offset " + std::to_string(recordOffset) + ": " + record;
            if (inSheet)
                text += " of sheet " + std::to_string(sheet.Index);
            text += ": ";
            text += what;
            std::snprintf(error->Message, sizeof error->Message, "%s", text.c_str());
        }
        // The constant result lets each check end with "return Fail(...)".
        return FALSE;
    }

    // For records of one fixed size. It must succeed before a record is copied into its structure,
    // because the copy takes the full structure size whatever the record's own length says.
    BOOL Length(WORD length, WORD expected)
    {
        return length == expected ? TRUE : Fail("length %u, expected %u", length, expected);
    }

    BOOL JobStart(const BYTE* p, WORD length);
    BOOL PageInfo(const BYTE* p, WORD length);
    BOOL PageSetup(const BYTE* p, WORD length);
    BOOL PageStart();
    BOOL BandData(const BYTE* p, WORD length);
    BOOL Trailer(const BYTE* p, WORD length);
    BOOL Record(const BYTE* p, WORD length);
    BOOL End();
};

// For 32-bit fields that carry a 16-bit value: -32768 and 32767 pass, 32768 does not.
bool FitsShort(LONG v)
{
    return v >= -32768 && v <= 32767;
}

// May run several times in one stream, since Record accepts further job-start records between
// sheets. The visitor is told only after all checks have passed, and it can end the walk by
// returning FALSE.
BOOL Reader::JobStart(const BYTE* p, WORD length)
{
    if (!Length(length, sizeof(JobStartRecord)))
        return FALSE;
    JobStartRecord r;
    // Copied rather than cast, because the record can lie at an address that doesn't suit the
    // structure's alignment.
    std::memcpy(&r, p, sizeof r);
    if (r.Magic != JOB_START_MAGIC)
        return Fail("Magic 0x%08X, expected 0x%08X", r.Magic, JOB_START_MAGIC);
    if (!FitsShort(r.Copies) || !FitsShort(r.Collate))
        return Fail("Copies %d or Collate %d is not a 16-bit value", r.Copies, r.Collate);
    if (r.Duplex > 0xFFFF)
        return Fail("Duplex 0x%08X is not a 16-bit value", r.Duplex);
    const DWORD known = JOBFLAG_ENGINE_PAGE | JOBFLAG_PRINT_ON_MISMATCH | JOBFLAG_OVERLAY | JOBFLAG_NUP;
    if (r.Flags & ~known)
        return Fail("Flags 0x%08X has bits outside 0x%02X", r.Flags, known);
    ++summary.JobStarts;
    if (visitor && visitor->OnJobStart && !visitor->OnJobStart(visitor->Context, &r, recordOffset))
        return Fail("stopped by the reader");
    return TRUE;
}

// Fills sheet.Info in place, so the visitor later gets the record as part of the sheet. The
// visitor isn't called yet: it first hears of the sheet in PageStart, when the page setup has been
// checked as well.
BOOL Reader::PageInfo(const BYTE* p, WORD length)
{
    if (!Length(length, sizeof(PageInfoRecord)))
        return FALSE;
    PageInfoRecord& r = sheet.Info;
    std::memcpy(&r, p, sizeof r);
    if (!FitsShort(r.PaperSize))
        return Fail("PaperSize %d is not a 16-bit value", r.PaperSize);
    // The bound is tested before the character is read, so a name that fills the whole array ends
    // the loop at PAGE_INFO_NAME_CHARS and is refused for lack of a terminator.
    size_t end = 0;
    while (end < PAGE_INFO_NAME_CHARS && r.PaperName[end])
        ++end;
    if (end == PAGE_INFO_NAME_CHARS)
        return Fail("PaperName has no terminator");
    // Everything after the terminator must be 0 too, so leftover characters in the unused part of
    // the name are reported.
    for (size_t i = end; i < PAGE_INFO_NAME_CHARS; ++i)
        if (r.PaperName[i])
            return Fail("PaperName has characters behind its terminator");
    if (r.Reserved1 || r.Reserved2 || r.Reserved3 || r.Reserved4)
        return Fail("a reserved field is not 0");
    if (!FitsShort(r.DefaultSource))
        return Fail("DefaultSource %d is not a 16-bit value", r.DefaultSource);
    if (r.RepeatCount != 1)
        return Fail("RepeatCount %u, expected 1", r.RepeatCount);
    if (r.BlankPage != 0)
        return Fail("BlankPage %u, expected 0", r.BlankPage);
    return TRUE;
}

BOOL Reader::PageSetup(const BYTE* p, WORD length)
{
    if (!Length(length, sizeof(PageSetupRecord)))
        return FALSE;
    PageSetupRecord& r = sheet.Setup;
    std::memcpy(&r, p, sizeof r);
    // Fields that have just one accepted value. The table keeps the names beside the numbers, so a
    // mismatch reads like "Density2 30, expected 31", and the first mismatch in table order is the
    // one reported.
    struct Fixed {
        const char* name;
        unsigned value, expected;
    } const fixed[] = {
        {"DataBlocks", r.DataBlocks, 0},       {"ModelCode", r.ModelCode, PAGE_SETUP_MODEL_CODE},
        {"EnginePaperCode", r.EnginePaperCode, 0}, {"PageFlags", r.PageFlags, 0},
        {"PaperSource", r.PaperSource, 1},     {"PaperOption", r.PaperOption, 0},
        {"Density2", r.Density2, 31},          {"Density3", r.Density3, 31},
        {"Density4", r.Density4, 31},          {"byte 18", r.Fixed18, 3},
        {"byte 19", r.Fixed19, 1},             {"byte 20", r.Fixed20, 1},
        {"byte 21", r.Fixed21, 1},             {"PageWait", r.PageWait, 0},
        {"byte 25", r.Reserved, 0},
    };
    for (const Fixed& f : fixed)
        if (f.value != f.expected)
            return Fail("%s %u, expected %u", f.name, f.value, f.expected);
    // From here on come the fields with several accepted values. They are checked one by one
    // because each has its own set or range.
    if (r.TonerDensity != 0 && r.TonerDensity != 15 && r.TonerDensity != 31 && r.TonerDensity != 47 &&
        r.TonerDensity != 63)
        return Fail("TonerDensity %u is none of 0, 15, 31, 47, 63", r.TonerDensity);
    if (r.ResolutionShift != 0 && r.ResolutionShift != 0x11)
        return Fail("ResolutionShift 0x%02X, expected 0x11 or 0", r.ResolutionShift);
    if (r.Refinement != 0 && r.Refinement != 2)
        return Fail("Refinement %u, expected 0 or 2", r.Refinement);
    if (r.TonerSave > 1)
        return Fail("TonerSave %u, expected 0 or 1", r.TonerSave);
    if (r.Width == 0 || r.Length == 0)
        return Fail("paper of %u x %u dots", r.Width, r.Length);
    // The width limit doubles when ResolutionShift is set. With 0x11 a sheet 4959 dots wide must
    // have Media 0 or 2, while one of 4960 dots may have any value; with 0 the same border lies at
    // 2480.
    unsigned narrow = r.ResolutionShift ? 4960 : 2480;
    if (r.Width < narrow && r.Media != 0 && r.Media != 2)
        return Fail("Media %u on a sheet %u dots wide, expected 0 or 2", r.Media, r.Width);
    // The value becomes the size of the row buffer and the row width given to the decoder, so 0
    // must be stopped here. A line of 312 bytes passes, one of 310 does not.
    if (r.BytesPerLine == 0 || r.BytesPerLine % 4)
        return Fail("BytesPerLine %u is not a positive multiple of 4", r.BytesPerLine);
    if (r.Lines < 3)
        return Fail("Lines %u, expected at least the 3 white rows", r.Lines);
    return TRUE;
}

// Prepares the decoder for exactly the sheet's Lines rows and then announces the sheet. It relies
// on PageSetup having checked BytesPerLine and Lines; the order of states in Record ensures that.
BOOL Reader::PageStart()
{
    // The buffer must have its final size before its address goes to the decoder, because assign
    // can move the storage.
    row.assign(sheet.Setup.BytesPerLine, 0);
    BandDecoderInit(
        &decoder, row.data(), sheet.Setup.BytesPerLine, 0, sheet.Setup.Lines,
        [](void* context, uint32_t index, const uint8_t* bytes, uint32_t) {
            auto* self = static_cast<Reader*>(context);
            const JobStreamVisitor* v = self->visitor;
            return !v || !v->OnSheetRow || v->OnSheetRow(v->Context, &self->sheet, index, bytes) != FALSE;
        },
        this);
    // Comes before any band data is read, so the visitor sees the start of a sheet, with Info and
    // Setup filled, ahead of its first row.
    if (visitor && visitor->OnSheetStart && !visitor->OnSheetStart(visitor->Context, &sheet))
        return Fail("stopped by the reader");
    return TRUE;
}

// True for an empty range as well, which BandData relies on when the sheet's last row ends exactly
// at the end of a record.
bool AllPadding(const BYTE* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != BANDCODE_NOP)
            return false;
    return true;
}

// Handles three kinds of record: the end-of-page mark, padding after the last row, and band code
// for the decoder. The decoder keeps its state between calls, so the rows of a sheet may be spread
// over many records.
BOOL Reader::BandData(const BYTE* p, WORD length)
{
    const BYTE* payload = p + sizeof(BandDataRecord);
    size_t n = length - sizeof(BandDataRecord);
    // The shortest accepted payload has two bytes, the size of the end-of-page mark. The check
    // also makes the reads of payload[0] and payload[1] below valid.
    if (n < 2)
        return Fail("no band code (length %u)", length);
    if (payload[0] != BANDCODE_NOP)
        return Fail("band code starts with 0x%02X, expected \"@\"", payload[0]);
    // The mark counts only as a record of its own with exactly these two bytes. Longer payloads go
    // on to the padding check or the decoder.
    if (n == 2 && payload[1] == BANDCODE_END) {
        ++sheet.BandRecords;
        sheet.BandBytes += n;
        // The mark itself has just been counted, so a count of 1 means that no band record came
        // before it. Such a sheet may end with no rows decoded, and Trailer then demands that it
        // is marked aborted. With any earlier band record, all rows must be complete.
        if (sheet.BandRecords > 1 && decoder.Status != BAND_DECODE_DONE)
            return Fail("end-of-page mark after %u of the sheet's %u rows", decoder.RowsDone, sheet.Setup.Lines);
        state = AFTER_END_MARK;
        return TRUE;
    }
    ++sheet.BandRecords;
    sheet.BandBytes += n;
    // Once the last row is out, further records may hold only padding, and they are no longer fed
    // to the decoder.
    if (decoder.Status == BAND_DECODE_DONE) {
        if (!AllPadding(payload, n))
            return Fail("band code behind the sheet's last row");
        return TRUE;
    }
    // The decoder counts code bytes across all records of the sheet, so its position before the
    // feed is kept to turn an error offset into one within this record. With 1000 bytes already
    // read and an error at 1005, the message gives 5 plus the size of the record header.
    payloadStart = decoder.CodeOffset;
    size_t used = 0;
    BandDecodeStatus status = BandDecoderFeed(&decoder, payload, n, &used);
    if (status == BAND_DECODE_BAD)
        return Fail("code byte %llu of the record: %s (row %u)",
                    static_cast<unsigned long long>(decoder.ErrorOffset - payloadStart + sizeof(BandDataRecord)),
                    decoder.Error, decoder.RowsDone);
    // The last row can end in the middle of a payload. What the decoder left unread must then be
    // padding. If the sheet isn't finished yet, the next band record carries on from here.
    if (status == BAND_DECODE_DONE && !AllPadding(payload + used, n - used))
        return Fail("band code behind the sheet's last row");
    return TRUE;
}

// Closes the sheet and compares its Aborted flag with what the bands showed.
BOOL Reader::Trailer(const BYTE* p, WORD length)
{
    if (!Length(length, sizeof(PageTrailerRecord)))
        return FALSE;
    PageTrailerRecord r;
    std::memcpy(&r, p, sizeof r);
    if (r.Aborted > 1 || r.Reserved != 0)
        return Fail("Aborted %u and byte 5 %u, expected 0 or 1 and 0", r.Aborted, r.Reserved);
    // A sheet reaches its trailer only through the end-of-page mark, which is counted as a band
    // record. So 1 means the mark alone, and 2 or more means that band data came before it.
    bool bandless = sheet.BandRecords == 1;
    if (r.Aborted && !bandless)
        return Fail("an aborted sheet carries band data");
    if (!r.Aborted && bandless)
        return Fail("a sheet without band data is not marked aborted");
    sheet.Aborted = r.Aborted;
    // Later messages no longer name this sheet.
    inSheet = false;
    // Must follow the checks: the count holds finished sheets only, and the next sheet takes its
    // number from it. Aborted is known to be 0 or 1 here, so it can be added as a count.
    ++summary.Sheets;
    summary.AbortedSheets += r.Aborted;
    if (visitor && visitor->OnSheetEnd && !visitor->OnSheetEnd(visitor->Context, &sheet))
        return Fail("stopped by the reader");
    return TRUE;
}

// Takes one record whose code is known and whose length lies within the stream, and checks its
// place in the order before its contents. The state moves on before the contents are checked; that
// does no harm, because a failure ends the walk.
BOOL Reader::Record(const BYTE* p, WORD length)
{
    switch (state) {
    case EXPECT_JOB_START:
        if (code != JOBREC_JOB_START)
            return Fail("the stream must begin with a job-start record");
        state = BETWEEN_SHEETS;
        return JobStart(p, length);
    case BETWEEN_SHEETS:
        if (code == JOBREC_JOB_START)
            return JobStart(p, length);
        if (code == JOBREC_JOB_END) {
            state = AFTER_JOB_END;
            return Length(length, sizeof(JobEndRecord));
        }
        if (code != JOBREC_PAGE_INFO)
            return Fail("expected a page-information, job-start or job-end record");
        // Clears the band counts and the Aborted flag of the sheet before, which Trailer would
        // otherwise judge together with the new ones. The number starts at 1: with no sheet
        // finished, the first one gets 0 + 1.
        sheet = JobSheetInfo{};
        sheet.Index = summary.Sheets + 1;
        sheet.Offset = recordOffset;
        inSheet = true;
        state = AFTER_PAGE_INFO;
        return PageInfo(p, length);
    case AFTER_PAGE_INFO:
        if (code != JOBREC_PAGE_SETUP)
            return Fail("expected the page-setup record");
        state = AFTER_PAGE_SETUP;
        return PageSetup(p, length);
    case AFTER_PAGE_SETUP:
        if (code != JOBREC_PAGE_START)
            return Fail("expected the page-start record");
        state = IN_BANDS;
        return Length(length, sizeof(PageStartRecord)) && PageStart();
    case IN_BANDS:
        // Tested apart from other wrong records only to give a more exact message.
        if (code == JOBREC_PAGE_END)
            return Fail("page end without the end-of-page mark");
        if (code != JOBREC_BAND_DATA)
            return Fail("expected band data");
        return BandData(p, length);
    case AFTER_END_MARK:
        if (code != JOBREC_PAGE_END)
            return Fail("expected the page-end record behind the end-of-page mark");
        state = AFTER_PAGE_END;
        return Length(length, sizeof(PageEndRecord));
    case AFTER_PAGE_END:
        if (code != JOBREC_PAGE_TRAILER)
            return Fail("expected the page-trailer record");
        state = BETWEEN_SHEETS;
        return Trailer(p, length);
    case AFTER_JOB_END:
        // Zero words may still follow the job end, since ReadJobStream skips them before they get
        // here.
        return Fail("record behind the job-end record");
    }
    return FALSE;
}

// Called when all bytes are used up without an error. Only a stream that has reached its job-end
// record passes. The message is put together here rather than by Fail, because there is no record
// to name.
BOOL Reader::End()
{
    recordOffset = size;
    code = 0;
    const char* where = nullptr;
    switch (state) {
    case AFTER_JOB_END: return TRUE;
    case EXPECT_JOB_START: where = "the stream holds no records"; break;
    case BETWEEN_SHEETS: where = "the stream ends without a job-end record"; break;
    // The remaining states all lie between a page-information record and its trailer, so
    // sheet.Index is valid for the message.
    default: where = "the stream ends inside a sheet"; break;
    }
    if (error) {
        error->Offset = size;
        if (state == BETWEEN_SHEETS || state == EXPECT_JOB_START)
            std::snprintf(error->Message, sizeof error->Message, "offset %zu: %s", size, where);
        else
            std::snprintf(error->Message, sizeof error->Message, "offset %zu: %s (sheet %u)", size, where,
                          sheet.Index);
    }
    return FALSE;
}

}  // namespace

// Finds the record borders and checks each header, then leaves the rest to Reader::Record. On
// failure the last error is set and, if wanted, the error object holds the place and reason.
BOOL ReadJobStream(const BYTE* data, size_t size, const JobStreamVisitor* visitor, JobStreamSummary* summary,
                   JobStreamError* error)
{
    if (error) {
        error->Offset = 0;
        error->Message[0] = 0;
    }
    if (summary)
        *summary = JobStreamSummary{};
    // A null pointer with size 0 is let through as an empty stream, which End then reports as
    // holding no records.
    if (!data && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Reader r{data, size, visitor};
    r.error = error;
    size_t pos = 0;
    BOOL ok = TRUE;
    while (ok && pos < size) {
        r.recordOffset = pos;
        // Cleared so that a cut-off header isn't reported under the name of the record before it.
        r.code = 0;
        // Zero words between records are skipped as padding, two bytes at a time. A single byte
        // left at the end isn't padding and fails as a cut-off header.
        if (size - pos >= 2 && data[pos] == 0 && data[pos + 1] == 0) {
            pos += 2;
            continue;
        }
        if (size - pos < sizeof(JobRecordHeader)) {
            ok = r.Fail("record header cut off (%zu bytes left)", size - pos);
            break;
        }
        JobRecordHeader h;
        std::memcpy(&h, data + pos, sizeof h);
        r.code = h.Code;
        // The order matters: Record may read h.Length bytes only after the length is known to
        // cover the header and to fit into what is left. With 10 bytes left, a length of 12 is
        // refused, and so are 2 and 7.
        if (!RecordName(h.Code))
            ok = r.Fail("unknown record code");
        else if (h.Length < sizeof h || (h.Length & 1))
            ok = r.Fail("length %u is not an even length of at least 4", h.Length);
        else if (h.Length > size - pos)
            ok = r.Fail("length %u runs past the end of the stream (%zu bytes left)", h.Length, size - pos);
        else
            ok = r.Record(data + pos, h.Length);
        // An accepted length is at least 4, so the walk always moves forward.
        pos += h.Length;
    }
    if (ok)
        ok = r.End();
    // Filled in after a failure too, with the job starts and sheets counted up to that point.
    if (summary)
        *summary = r.summary;
    // Set last, so calls made by the visitor during the walk can't overwrite it.
    if (!ok)
        SetLastError(ERROR_INVALID_DATA);
    return ok;
}
