/*
 * Cuts a byte stream that arrives in chunks of any size into records, each led by a four-byte
 * header holding a code and a length. feed gathers header bytes and bodies, begin_record judges
 * each complete header, and end_record hands finished items to the sink. The position is kept in
 * members between calls, so a header or a body may be split anywhere. The records of a sheet,
 * headers included, collect in one buffer until its trailer; a job record collects in another. A
 * bad header makes the failure stick until reset.
 */
#include "job_stream_splitter.h"

#include "job_stream.h"

#include <algorithm>

namespace vnx2::langmon {

namespace {

bool sheet_record(uint16_t code)
{
    switch (code) {
    case JOBREC_PAGE_INFO:
    case JOBREC_PAGE_TRAILER:
    case JOBREC_BAND_DATA:
    case JOBREC_PAGE_SETUP:
    case JOBREC_PAGE_START:
    case JOBREC_PAGE_END:
        return true;
    default:
        return false;
    }
}

std::string hex(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return "0x" + out;
}

}  // namespace

void JobStreamSplitter::reset()
{
    header_fill_ = 0;
    code_ = 0;
    remaining_ = 0;
    in_sheet_ = false;
    failed_ = false;
    offset_ = record_offset_ = 0;
    sheet_.clear();
    record_.clear();
    error_.clear();
}

JobStreamSplitter::Result JobStreamSplitter::fail(const std::string& what)
{
    failed_ = true;
    error_ = "record at byte " + std::to_string(record_offset_) + ": " + what;
    return Result::BadData;
}

JobStreamSplitter::Result JobStreamSplitter::begin_record(JobStreamSink& sink)
{
    // Both fields are little-endian: the bytes 02 01 0C 00 give code 0x0102 and length 12, so 8
    // bytes of body follow.
    code_ = static_cast<uint16_t>(header_[0] | header_[1] << 8);
    const size_t length = static_cast<size_t>(header_[2] | header_[3] << 8);
    header_fill_ = 0;
    // The length counts the header itself, so anything below 4 would wrap around in the
    // subtraction that sets remaining_.
    if (length < 4 || (length & 1))
        return fail("length " + std::to_string(length) + " of record " + hex(code_) + " is not a record length");
    if (code_ == JOBREC_PAGE_INFO) {
        if (in_sheet_)
            return fail("a sheet starts inside the sheet before it");
        in_sheet_ = true;
        sheet_.clear();
    } else if (in_sheet_) {
        if (!sheet_record(code_))
            return fail("record " + hex(code_) + " inside a sheet");
    } else if (code_ == JOBREC_JOB_START || code_ == JOBREC_JOB_END) {
        if (length > kMaxJobRecordBytes)
            return fail("job record of " + std::to_string(length) + " bytes");
        record_.assign(header_, header_ + 4);
    } else {
        return fail(sheet_record(code_) ? "record " + hex(code_) + " outside a sheet"
                                        : "unknown record " + hex(code_));
    }
    if (in_sheet_) {
        // Checked from the header alone, before any body byte is stored, so sheet_ never grows
        // past the limit.
        if (sheet_.size() + length > kMaxSheetBytes)
            return fail("a sheet of more than " + std::to_string(kMaxSheetBytes) + " bytes");
        sheet_.insert(sheet_.end(), header_, header_ + 4);
    }
    remaining_ = length - 4;
    // A record without a body has to end here, since feed takes remaining_ == 0 to mean that a new
    // header begins.
    return remaining_ == 0 ? end_record(sink) : Result::Ok;
}

JobStreamSplitter::Result JobStreamSplitter::end_record(JobStreamSink& sink)
{
    bool go_on = true;
    if (in_sheet_) {
        if (code_ == JOBREC_PAGE_TRAILER) {
            in_sheet_ = false;
            go_on = sink.sheet(sheet_);
            // The sink may have taken the contents; clearing gives the next sheet an empty buffer
            // either way.
            sheet_.clear();
        }
    } else if (code_ == JOBREC_JOB_START) {
        go_on = sink.job_start(record_.data(), record_.size());
    } else if (code_ == JOBREC_JOB_END) {
        go_on = sink.job_end();
    }
    return go_on ? Result::Ok : Result::Stopped;
}

JobStreamSplitter::Result JobStreamSplitter::feed(const uint8_t* data, size_t size, JobStreamSink& sink)
{
    if (failed_)
        return Result::BadData;
    while (size > 0) {
        if (remaining_ == 0) {
            if (header_fill_ == 0)
                record_offset_ = offset_;
            header_[header_fill_++] = *data++;
            --size;
            ++offset_;
            // Zero words between records are padding.
            if (header_fill_ == 2 && header_[0] == 0 && header_[1] == 0) {
                // Padding goes two bytes at a time, and the offset used in error messages is taken
                // afresh at the next byte.
                header_fill_ = 0;
                continue;
            }
            if (header_fill_ == 4) {
                Result r = begin_record(sink);
                if (r != Result::Ok)
                    return r;
            }
            continue;
        }
        // A chunk may end inside the body or run past it: with 100 bytes given and 30 remaining,
        // 30 are taken and the loop reads the other 70 as further records.
        size_t n = std::min(size, remaining_);
        if (in_sheet_)
            sheet_.insert(sheet_.end(), data, data + n);
        else
            record_.insert(record_.end(), data, data + n);
        data += n;
        size -= n;
        offset_ += n;
        remaining_ -= n;
        if (remaining_ == 0) {
            Result r = end_record(sink);
            if (r != Result::Ok)
                return r;
        }
    }
    return Result::Ok;
}

}  // namespace vnx2::langmon
