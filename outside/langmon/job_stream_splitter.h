// Splits a job stream, as the spooler hands it over in chunks of any size,
// into what the engine manager takes: the job-start record, one buffer per
// sheet (its records from the page-information record to the page
// trailer) and the job end. The stream is outside input: every record
// header is checked here; the engine checks a sheet's records itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::langmon {

// A sheet longer than this is refused (a 600-dpi sheet uncoded is ~4 MB).
constexpr size_t kMaxSheetBytes = 64u << 20;
// The job-start and job-end records are small.
constexpr size_t kMaxJobRecordBytes = 1024;

class JobStreamSink {
public:
    virtual ~JobStreamSink() = default;
    // Each returns false to stop the splitter (it then reports Stopped).
    virtual bool job_start(const uint8_t* record, size_t size) = 0;
    // The sheet's bytes; the sink may take them (the vector is reused).
    virtual bool sheet(std::vector<uint8_t>& bytes) = 0;
    virtual bool job_end() = 0;
};

class JobStreamSplitter {
public:
    enum class Result { Ok, BadData, Stopped };

    // Takes the next chunk of the stream. After BadData every later chunk
    // is refused too; error() says what was wrong and where.
    Result feed(const uint8_t* data, size_t size, JobStreamSink& sink);

    // Back to the start of a stream.
    void reset();

    // A record or a sheet is only partly there.
    bool inside_record() const { return header_fill_ != 0 || remaining_ != 0 || in_sheet_; }
    const std::string& error() const { return error_; }
    uint64_t offset() const { return offset_; }

private:
    Result fail(const std::string& what);
    Result begin_record(JobStreamSink& sink);
    Result end_record(JobStreamSink& sink);

    uint8_t header_[4] = {};
    size_t header_fill_ = 0;
    uint16_t code_ = 0;
    size_t remaining_ = 0;   // bytes of the current record still to come
    bool in_sheet_ = false;
    bool failed_ = false;
    uint64_t offset_ = 0;    // of the next byte of the stream
    uint64_t record_offset_ = 0;
    std::vector<uint8_t> sheet_;
    std::vector<uint8_t> record_;  // job start or job end
    std::string error_;
};

}  // namespace vnx2::langmon
