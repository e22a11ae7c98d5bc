// Job stream writers: record builders, the record writer and its staging
// buffer, and the band writers over the band code.
#include "job_stream.h"

#include "band_code.h"

#include <cstring>
#include <utility>

namespace {

// Takes an output out of service. Only the first call records an error, so a later failure cannot
// hide the cause, and an error of 0 is stored as ERROR_WRITE_FAULT so that FailedNow has something
// to report. Each call empties the staging buffer, which keeps bytes staged before the failure
// from going out after the gap.
void Latch(JobOutput* output, DWORD error)
{
    if (!output->OutputFailed) {
        output->OutputFailed = TRUE;
        output->FailureError = error ? error : ERROR_WRITE_FAULT;
    }
    output->Staging.Fill = 0;
    output->Staging.WritePosition = 0;
}

// Reports the latched error, which may be older than the failure the caller has just met.
BOOL FailedNow(const JobOutput* output)
{
    SetLastError(output->FailureError);
    return FALSE;
}

// One WritePrinter piece of at most the staging capacity; a short write
// goes on from where it stopped as long as it makes progress.
BOOL WritePiece(JobOutput* output, const BYTE* bytes, DWORD length)
{
    while (length > 0) {
        DWORD written = 0;
        // Cleared so that a writer that fails without setting an error is not reported with a
        // stale one; Latch turns the 0 into ERROR_WRITE_FAULT.
        SetLastError(ERROR_SUCCESS);
        BOOL ok = output->pfnWritePrinter(output->PrinterHandle, const_cast<BYTE*>(bytes), length, &written);
        // A count above length would make the subtraction below wrap and carry the pointer past
        // the data. A successful call that wrote nothing ends the loop too, since repeating it
        // might never finish.
        if (!ok || written == 0 || written > length) {
            DWORD error = ok ? ERROR_WRITE_FAULT : GetLastError();
            Latch(output, error);
            return FailedNow(output);
        }
        bytes += written;
        length -= written;
    }
    return TRUE;
}

void PutHeader(JobRecordHeader* header, WORD code, WORD length)
{
    header->Code = code;
    header->Length = length;
}

}  // namespace

void InitJobOutput(JobOutput* output, HANDLE printer, PFN_WRITE_PRINTER writePrinter)
{
    if (!output)
        return;
    std::memset(output, 0, sizeof *output);
    output->PrinterHandle = printer;
    output->pfnWritePrinter = writePrinter ? writePrinter : WritePrinter;
    output->Staging.Capacity = JOB_STAGING_CAPACITY;
}

BOOL JobOutputFailed(const JobOutput* output)
{
    if (!output || !output->OutputFailed)
        return FALSE;
    SetLastError(output->FailureError);
    return TRUE;
}

WORD RasterBytesPerLine(LONG printableWidth)
{
    // The added 1 turns the extent into a dot count, and 31 rounds up to whole 32-bit units. An
    // extent of 4799 gives 4831 >> 3 = 603, masked to 600 bytes; 4800 gives 604.
    return static_cast<WORD>(((printableWidth + 1 + 31) >> 3) & 0xFFFC);
}

void BuildJobStartRecord(JobStartRecord* record, const JobStartValues* values)
{
    std::memset(record, 0, sizeof *record);
    PutHeader(&record->Header, JOBREC_JOB_START, sizeof *record);
    record->Magic = JOB_START_MAGIC;
    record->Copies = values->Copies;
    record->Collate = values->Collate;
    // The cast through WORD keeps a negative SHORT from being sign-extended over the whole DWORD:
    // -1 is stored as 0x0000FFFF.
    record->Duplex = static_cast<WORD>(values->Duplex);
    record->Flags = (values->EnginePageFlag ? JOBFLAG_ENGINE_PAGE : 0) |
                    (values->PrintOnMismatch ? JOBFLAG_PRINT_ON_MISMATCH : 0) |
                    (values->OverlayMode ? JOBFLAG_OVERLAY : 0) | (values->Nup ? JOBFLAG_NUP : 0);
}

void BuildPageInfoRecord(PageInfoRecord* record, const PageInfoValues* values)
{
    std::memset(record, 0, sizeof *record);
    PutHeader(&record->Header, JOBREC_PAGE_INFO, sizeof *record);
    record->PaperSize = values->PaperSize;
    if (values->PaperName) {
        // Stops at 31 characters, so the last element keeps the zero from memset and the name
        // stays terminated.
        for (size_t i = 0; i + 1 < PAGE_INFO_NAME_CHARS && values->PaperName[i]; ++i)
            record->PaperName[i] = values->PaperName[i];
    }
    record->DefaultSource = values->DefaultSource;
    record->RepeatCount = 1;
}

void BuildPageSetupRecord(PageSetupRecord* record, const PageSetupValues* values)
{
    std::memset(record, 0, sizeof *record);
    PutHeader(&record->Header, JOBREC_PAGE_SETUP, sizeof *record);
    // The device state keeps a landscape row turned; the printer wants the
    // portrait sheet.
    LONG width = values->Width, length = values->Length;
    LONG printableWidth = values->PrintableWidth, printableLength = values->PrintableLength;
    LONG left = values->LeftOffset, top = values->TopOffset;
    // The exchange works on local copies and has to precede the media choice and BytesPerLine,
    // which both need the portrait width. A landscape row of 7016 x 4960 becomes 4960 x 7016 here.
    if (values->Landscape) {
        std::swap(width, length);
        std::swap(printableWidth, printableLength);
        std::swap(left, top);
    }
    // Anything below 600 is handled as the 300 dpi case.
    bool fine = values->Resolution >= 600;
    record->ModelCode = PAGE_SETUP_MODEL_CODE;
    record->PaperSource = 1;
    record->TonerDensity = static_cast<BYTE>(values->TonerDensity);
    record->Density2 = record->Density3 = record->Density4 = 31;
    // Type 3 wins whatever the width. Otherwise a sheet narrower than about 8.27 inches (4960 dots
    // at 600, 2480 at 300) loses its media type: with MediaType 1 at 600, a width of 4959 gives 0
    // and 4960 gives 1.
    if (values->MediaType == 3)
        record->Media = 2;
    else if (width < (fine ? 4960 : 2480))
        record->Media = 0;
    else
        record->Media = static_cast<BYTE>(values->MediaType);
    record->ResolutionShift = fine ? 0x11 : 0;
    record->Fixed18 = 3;
    record->Fixed19 = record->Fixed20 = record->Fixed21 = 1;
    record->Refinement = values->ImageRefinement == 2 ? 2 : 0;
    record->TonerSave = values->TonerSave ? 1 : 0;
    record->LeftOffset = static_cast<WORD>(left);
    record->TopOffset = static_cast<WORD>(top);
    record->BytesPerLine = RasterBytesPerLine(printableWidth);
    // The extent is one less than the printable size, so this is the size plus two rows: 6799
    // gives 6802. The sheet's band data has to decode to exactly this many rows.
    record->Lines = static_cast<WORD>(printableLength + 3);
    record->Width = static_cast<WORD>(width);
    record->Length = static_cast<WORD>(length);
}

void BuildPageTrailerRecord(PageTrailerRecord* record, BOOL aborted)
{
    std::memset(record, 0, sizeof *record);
    PutHeader(&record->Header, JOBREC_PAGE_TRAILER, sizeof *record);
    record->Aborted = aborted ? 1 : 0;
}

BOOL StageOutput(JobOutput* output, const BYTE* bytes, DWORD length)
{
    if (!output || (!bytes && length)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (output->OutputFailed)
        return FailedNow(output);
    JobStagingBuffer& s = output->Staging;
    // The sum is taken in 64 bits so that a huge length cannot wrap and seem to fit. With 4000
    // bytes staged, 96 more are still copied and 97 take the direct path.
    if (s.Fill + static_cast<uint64_t>(length) <= s.Capacity) {
        if (length)
            std::memcpy(s.Bytes + s.Fill, bytes, length);
        s.Fill += length;
        s.WritePosition = s.Fill;
        return TRUE;
    }
    // The staged bytes are older and must reach the printer first. The new bytes then go out
    // directly even if they would fit the emptied buffer.
    if (!FlushOutput(output))
        return FALSE;
    // 10000 bytes go out as pieces of 4096, 4096 and 1808.
    while (length > 0) {
        DWORD piece = length < JOB_STAGING_CAPACITY ? length : JOB_STAGING_CAPACITY;
        if (!WritePiece(output, bytes, piece))
            return FALSE;
        bytes += piece;
        length -= piece;
    }
    return TRUE;
}

BOOL FlushOutput(JobOutput* output)
{
    if (!output) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JobStagingBuffer& s = output->Staging;
    // Tested before the empty check, so a failed output returns FALSE even with nothing staged.
    if (output->OutputFailed) {
        s.Fill = s.WritePosition = 0;
        return FailedNow(output);
    }
    if (s.Fill == 0)
        return TRUE;
    // The counters are reset before the write, so the buffer counts as empty whatever the result.
    // The bytes themselves stay in place for WritePiece, which must not stage anything meanwhile.
    DWORD fill = s.Fill;
    s.Fill = s.WritePosition = 0;
    return WritePiece(output, s.Bytes, fill);
}

BOOL WriteBandDataRecord(JobOutput* output, const BYTE* payload, DWORD length, BOOL flush)
{
    if (!output || length == 0)
        return TRUE;
    // The record length is a WORD that includes the 4-byte header, which limits the payload to
    // 65531 bytes.
    if (!payload || length > 0xFFFF - sizeof(BandDataRecord)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BandDataRecord header;
    PutHeader(&header.Header, JOBREC_BAND_DATA, static_cast<WORD>(length + sizeof header));
    // Header and payload are staged separately, so one record may be split between two
    // WritePrinter calls. If the header fails, the payload is not tried.
    BOOL ok = StageOutput(output, reinterpret_cast<const BYTE*>(&header), sizeof header) &&
              StageOutput(output, payload, length);
    if (ok && flush)
        ok = FlushOutput(output);
    return ok;
}

BOOL WriteEndOfPageData(JobOutput* output)
{
    // The leading filler byte makes the payload two bytes, which keeps the record length even.
    static const BYTE mark[2] = {BANDCODE_NOP, BANDCODE_END};
    // The flush hands over all staged band data before WriteJobRecord runs OnPageEnd.
    return WriteBandDataRecord(output, mark, sizeof mark, TRUE);
}

BOOL WriteJobRecord(JobOutput* output, const void* record, DWORD length)
{
    if (!output)
        return TRUE;
    // The code is read from the record's first bytes, so at least a whole header must be there.
    if (!record || length < sizeof(JobRecordHeader)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WORD code;
    std::memcpy(&code, record, sizeof code);
    BOOL ok = TRUE;
    if (code == JOBREC_PAGE_START && output->OnPageStart)
        output->OnPageStart(output->HookOwner);
    if (code == JOBREC_PAGE_END) {
        ok = WriteEndOfPageData(output);
        // The engine handle is closed whatever became of the mark.
        if (output->OnPageEnd)
            output->OnPageEnd(output->HookOwner);
    }
    // StageOutput stands before "&& ok" so that it runs even after a failed mark; on a latched
    // output it adds nothing and returns FALSE.
    ok = StageOutput(output, static_cast<const BYTE*>(record), length) && ok;
    if (code == JOBREC_PAGE_TRAILER)
        ok = FlushOutput(output) && ok;
    // A hook or a later call may have changed the last error since the failure, so the latched one
    // is set again.
    if (!ok && output->OutputFailed)
        SetLastError(output->FailureError);
    return ok;
}

BOOL WriteJobStart(JobOutput* output, const JobStartValues* values)
{
    if (!output)
        return TRUE;
    if (!values) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The record can live on the stack because StageOutput has copied it or written it out by the
    // time it returns.
    JobStartRecord record;
    BuildJobStartRecord(&record, values);
    return WriteJobRecord(output, &record, sizeof record);
}

BOOL WritePageInfo(JobOutput* output, const PageInfoValues* values)
{
    if (!output)
        return TRUE;
    if (!values) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PageInfoRecord record;
    BuildPageInfoRecord(&record, values);
    return WriteJobRecord(output, &record, sizeof record);
}

BOOL WritePageSetup(JobOutput* output, const PageSetupValues* values)
{
    if (!output)
        return TRUE;
    if (!values) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PageSetupRecord record;
    BuildPageSetupRecord(&record, values);
    return WriteJobRecord(output, &record, sizeof record);
}

// Needs no null check of its own: the record takes nothing from the output, and WriteJobRecord
// returns TRUE for a null one.
BOOL WritePageStart(JobOutput* output)
{
    PageStartRecord record;
    PutHeader(&record.Header, JOBREC_PAGE_START, sizeof record);
    return WriteJobRecord(output, &record, sizeof record);
}

BOOL WritePageEnd(JobOutput* output)
{
    PageEndRecord record;
    PutHeader(&record.Header, JOBREC_PAGE_END, sizeof record);
    return WriteJobRecord(output, &record, sizeof record);
}

BOOL WritePageTrailer(JobOutput* output, BOOL aborted)
{
    PageTrailerRecord record;
    BuildPageTrailerRecord(&record, aborted);
    return WriteJobRecord(output, &record, sizeof record);
}

// The record is only staged, since WriteJobRecord flushes for a page trailer and not for a job
// end. It goes out with the next FlushOutput.
BOOL WriteJobEnd(JobOutput* output)
{
    JobEndRecord record;
    PutHeader(&record.Header, JOBREC_JOB_END, sizeof record);
    return WriteJobRecord(output, &record, sizeof record);
}

namespace {

// Adapts WriteBandDataRecord to the callback EncodeBand takes, with the JobOutput as context.
// Chunks are not flushed one by one, so small ones gather in the staging buffer.
bool ChunkToRecord(void* context, const uint8_t* bytes, uint32_t length)
{
    return WriteBandDataRecord(static_cast<JobOutput*>(context), bytes, length, FALSE) != FALSE;
}

}  // namespace

DWORD CompressBand(JobOutput* output, const BYTE* rows, BYTE* buffer, DWORD bytesPerRow, DWORD rowCount)
{
    if (!output)
        return 0;
    if (!buffer || (rowCount && (!rows || !bytesPerRow))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (output->OutputFailed) {
        FailedNow(output);
        return 0;
    }
    DWORD done = EncodeBand(rows, bytesPerRow, rowCount, buffer, BAND_COMPRESS_BUFFER_SIZE, ChunkToRecord, output);
    // A band that is not all in the stream would shift every later row.
    if (done < rowCount) {
        // Rows can be missing because a write failed, whose error is kept, or because a row could
        // not be coded, which is latched here as ERROR_INSUFFICIENT_BUFFER. Either way later bands
        // are refused.
        Latch(output, output->OutputFailed ? output->FailureError : ERROR_INSUFFICIENT_BUFFER);
        FailedNow(output);
    }
    return done;
}

BOOL WriteWhiteBand(JobOutput* output, BYTE* buffer, DWORD bytesPerRow, DWORD rowCount)
{
    if (!output || bytesPerRow == 0 || rowCount == 0)
        return TRUE;
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // More rows than the buffer holds go on as "A" rows in further records.
    DWORD first = rowCount < 30000 ? rowCount : 30000;
    DWORD length = BuildWhiteBand(buffer, BAND_COMPRESS_BUFFER_SIZE, bytesPerRow, first);
    if (length == 0) {
        // Latched like an incomplete band in CompressBand, because leaving out the white rows
        // would move what follows up the page.
        Latch(output, ERROR_INSUFFICIENT_BUFFER);
        return FailedNow(output);
    }
    if (!WriteBandDataRecord(output, buffer, length, FALSE))
        return FALSE;
    // For 70000 rows, BuildWhiteBand covers 30000 and this loop writes records for 30000 and
    // 10000.
    for (DWORD left = rowCount - first; left > 0;) {
        DWORD n = left < 30000 ? left : 30000;
        buffer[0] = BANDCODE_NOP;
        // Each code repeats the row before it, here the white row of the first record, so no other
        // band data may come between these records.
        std::memset(buffer + 1, BANDCODE_SAME_ROW, n);
        length = n + 1;
        // Pads to an even length: 30000 rows make 30001 bytes and become 30002, while 5 rows make
        // 6 and stay. The buffer must therefore hold at least 30002 bytes if the row limit is
        // kept.
        if (length & 1)
            buffer[length++] = BANDCODE_NOP;
        if (!WriteBandDataRecord(output, buffer, length, FALSE))
            return FALSE;
        left -= n;
    }
    return TRUE;
}
