// The request and reply structures of requests.def. For a line
// REQUEST(Name, (type, field)..., (type, field)...) this declares
//   struct Name { static constexpr RequestId id; struct Args {...}; struct Reply {...}; };
#pragma once

#include "machine/protocol/codec.h"
#include "machine/protocol/table.h"
#include "machine/protocol/records.h"

namespace vnx2::protocol {

enum class RequestId : uint32_t {
    None = 0,
#define REQUEST(name, args, reply) name,
#include "machine/protocol/requests.def"
#undef REQUEST
    Count
};

#define REQUEST(request_name, args, reply) VNX2_REQUEST_STRUCT(request_name, args, reply)
#include "machine/protocol/requests.def"
#undef REQUEST

const char* request_name(RequestId id);

}  // namespace vnx2::protocol
