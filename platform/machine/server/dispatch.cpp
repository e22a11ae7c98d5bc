#include "machine/server/dispatch.h"

#include "machine/server/handlers.h"

namespace vnx2::server {

bool dispatch(Session& session, protocol::RequestId id, protocol::Reader& reader, protocol::Writer& writer)
{
    // Only Hello may come first: every other request needs to know its caller.
    if (session.pid == 0 && id != protocol::RequestId::Hello)
        return false;
    switch (id) {
#define REQUEST(name, args_seq, reply_seq) VNX2_DISPATCH_CASE(protocol, name, session)
#include "machine/protocol/requests.def"
#undef REQUEST
    default:
        return false;
    }
}

}  // namespace vnx2::server
