/*
 * Ties a server handle to a local object: wrapping stores it in the handle table, server_handle_of
 * finds it again for requests, and destroying the object tells the server to close it.
 */
#include "kernel/server_object.h"

#include "machine/client/connection.h"

namespace vnx2::kernel {

ServerObject::~ServerObject()
{
    protocol::CloseObject::Args args;
    args.handle = server_handle_;
    machine::call<protocol::CloseObject>(args);
}

HANDLE wrap_server_handle(ObjectKind kind, uint32_t server_handle)
{
    HANDLE handle = insert_handle(std::make_shared<ServerObject>(kind, server_handle));
    return handle;
}

uint32_t server_handle_of(HANDLE handle)
{
    auto object = lookup_handle(handle);
    if (!object || object->server_handle() == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return object->server_handle();
}

}  // namespace vnx2::kernel
