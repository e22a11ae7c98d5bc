#include "spooler/service/dispatch.h"

namespace vnx2::spooler {

bool dispatch(const Caller& caller, protocol::RequestId id, vnx2::protocol::Reader& reader, vnx2::protocol::Writer& writer)
{
    switch (id) {
#define REQUEST(name, args_seq, reply_seq) VNX2_DISPATCH_CASE(protocol, name, caller)
#include "spooler/protocol/spooler.def"
#undef REQUEST
    default:
        return false;
    }
}

protocol::Ping::Reply handle(const Caller&, protocol::Ping::Args&) { return {}; }

}  // namespace vnx2::spooler
