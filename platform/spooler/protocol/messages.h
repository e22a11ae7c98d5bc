// The request and reply structures of spooler.def.
#pragma once

#include "machine/protocol/codec.h"
#include "machine/protocol/table.h"
#include "spooler/protocol/records.h"

namespace vnx2::spooler::protocol {

using Bytes = std::vector<uint8_t>;
using vnx2::protocol::Fds;

// Where a machine's spooler listens for the other machines of its network.
constexpr uint16_t kNetworkPort = 1745;

enum class RequestId : uint32_t {
    None = 0,
#define REQUEST(name, args, reply) name,
#include "spooler/protocol/spooler.def"
#undef REQUEST
    Count
};

#define REQUEST(request_name, args, reply) VNX2_REQUEST_STRUCT(request_name, args, reply)
#include "spooler/protocol/spooler.def"
#undef REQUEST

}  // namespace vnx2::spooler::protocol
