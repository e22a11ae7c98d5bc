// The language monitor's job stream splitter on any stream, cut into
// chunks whose sizes the input's first bytes choose.
#include "job_stream_splitter.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Sink : vnx2::langmon::JobStreamSink {
    bool job_start(const uint8_t*, size_t size) override { return size >= 4; }
    bool sheet(std::vector<uint8_t>& bytes) override { return bytes.size() >= 8; }
    bool job_end() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t chunk = 1 + (data[0] | data[1] << 8) % 4096;
    data += 2;
    size -= 2;
    vnx2::langmon::JobStreamSplitter splitter;
    Sink sink;
    for (size_t at = 0; at < size; at += chunk)
        if (splitter.feed(data + at, size - at < chunk ? size - at : chunk, sink) !=
            vnx2::langmon::JobStreamSplitter::Result::Ok)
            break;
    return 0;
}
