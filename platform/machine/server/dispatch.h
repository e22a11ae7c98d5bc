// Decodes a request, runs its handler and encodes the reply. Returns false
// for an unknown or malformed request, on which the connection is closed.
#pragma once

#include "machine/protocol/codec.h"
#include "machine/protocol/messages.h"
#include "machine/server/session.h"

namespace vnx2::server {

bool dispatch(Session& session, protocol::RequestId id, protocol::Reader& reader, protocol::Writer& writer);

}  // namespace vnx2::server
