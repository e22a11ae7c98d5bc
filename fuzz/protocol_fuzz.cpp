// Requests as the machine server decodes them: any bytes, with any request
// number, must decode or fail cleanly.
#include "machine/protocol/messages.h"

#include <cstddef>
#include <cstdint>

namespace {

template <class R>
void decode(const uint8_t* data, size_t size)
{
    vnx2::protocol::Reader reader(data, size, {});
    typename R::Args args;
    reader(args);
    typename R::Reply reply;
    vnx2::protocol::Reader again(data, size, {});
    again(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto id = static_cast<vnx2::protocol::RequestId>(data[0] % static_cast<uint32_t>(vnx2::protocol::RequestId::Count));
    switch (id) {
#define REQUEST(name, args_seq, reply_seq)                    \
    case vnx2::protocol::RequestId::name:                     \
        decode<vnx2::protocol::name>(data + 1, size - 1);     \
        break;
#include "machine/protocol/requests.def"
#undef REQUEST
    default:
        break;
    }
    return 0;
}
