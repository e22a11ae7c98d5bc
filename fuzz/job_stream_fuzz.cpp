// The job-stream reader of vnx2 decode-job on any bytes: it must name a
// wrong record or accept, never read outside the stream.
#include "job_stream.h"

#include <cstdint>
#include <cstdlib>

namespace {

BOOL TouchRow(void* context, const JobSheetInfo* sheet, DWORD, const BYTE* bytes)
{
    auto* sum = static_cast<unsigned*>(context);
    for (DWORD i = 0; i < sheet->Setup.BytesPerLine; ++i)
        *sum += bytes[i];
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned sum = 0;
    JobStreamVisitor visitor = {&sum, nullptr, nullptr, TouchRow, nullptr};
    JobStreamSummary summary;
    JobStreamError error;
    if (!ReadJobStream(data, size, &visitor, &summary, &error) && error.Offset > size)
        std::abort();
    return 0;
}
