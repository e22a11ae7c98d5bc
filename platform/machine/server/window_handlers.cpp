// Requests of the window directory and of messages between processes.
#include "machine/server/handlers.h"
#include "machine/server/window_directory.h"

#include <winerror.h>

namespace vnx2::server {
namespace {

WindowDirectory& directory(Session& s) { return s.server.subsystem<WindowDirectory>(); }

}  // namespace

protocol::WindowAtom::Reply handle(Session& s, protocol::WindowAtom::Args& a)
{
    protocol::WindowAtom::Reply reply;
    // An empty name never reaches the directory. 0 thus stands for an empty name or a full table,
    // and the test below tells them apart.
    reply.atom = a.name.empty() ? 0 : directory(s).atom(a.name);
    if (!reply.atom)
        reply.status = a.name.empty() ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    return reply;
}

protocol::WindowHandles::Reply handle(Session& s, protocol::WindowHandles::Args&)
{
    protocol::WindowHandles::Reply reply;
    reply.first = directory(s).allocate_block(reply.count);
    if (!reply.first)
        reply.status = ERROR_NOT_ENOUGH_MEMORY;
    return reply;
}

protocol::WindowRegister::Reply handle(Session& s, protocol::WindowRegister::Args& a)
{
    DirectoryWindow w;
    w.hwnd = a.hwnd;
    // Ownership comes from the connection, not from the request. Later updates and removals are
    // checked against this pid.
    w.pid = s.pid;
    w.tid = a.tid;
    w.parent = a.parent;
    w.owner = a.owner;
    w.id = a.id;
    w.style = a.style;
    w.message_only = a.message_only;
    w.class_name = a.class_name;
    w.title = a.title;
    directory(s).add(w);
    return {};
}

protocol::WindowUpdate::Reply handle(Session& s, protocol::WindowUpdate::Args& a)
{
    protocol::WindowUpdate::Reply reply;
    // Passing the session's pid lets the directory refuse a window that belongs to another
    // process.
    reply.status = directory(s).update(s.pid, a.hwnd, a.owner, a.style, a.title);
    return reply;
}

protocol::WindowUnregister::Reply handle(Session& s, protocol::WindowUnregister::Args& a)
{
    protocol::WindowUnregister::Reply reply;
    reply.status = directory(s).remove(s.pid, a.hwnd);
    return reply;
}

protocol::WindowQuery::Reply handle(Session& s, protocol::WindowQuery::Args& a)
{
    protocol::WindowQuery::Reply reply;
    // A copy, so its fields can be read without the directory's lock. Any process may query any
    // window here.
    auto w = directory(s).find(a.hwnd);
    if (!w) {
        reply.status = ERROR_INVALID_WINDOW_HANDLE;
        return reply;
    }
    reply.pid = w->pid;
    reply.tid = w->tid;
    reply.parent = w->parent;
    reply.owner = w->owner;
    reply.id = w->id;
    reply.style = w->style;
    reply.message_only = w->message_only;
    reply.class_name = w->class_name;
    reply.title = w->title;
    return reply;
}

protocol::WindowChildren::Reply handle(Session& s, protocol::WindowChildren::Args& a)
{
    protocol::WindowChildren::Reply reply;
    // An unknown parent gives an empty list, not an error.
    reply.windows = directory(s).children(a.parent);
    return reply;
}

protocol::WindowTopLevels::Reply handle(Session& s, protocol::WindowTopLevels::Args& a)
{
    protocol::WindowTopLevels::Reply reply;
    // The lists run in parallel: index i describes the same window in each, with the newest window
    // at 0.
    for (const auto& w : directory(s).windows(a.message_only)) {
        reply.windows.push_back(w.hwnd);
        reply.pids.push_back(w.pid);
        reply.tids.push_back(w.tid);
        reply.class_names.push_back(w.class_name);
        reply.titles.push_back(w.title);
    }
    return reply;
}

protocol::WindowSend::Reply handle(Session& s, protocol::WindowSend::Args& a)
{
    // event and sender_pid are left out because send sets both itself; a client cannot choose
    // them.
    WindowDelivery d;
    d.hwnd = a.hwnd;
    d.message = a.message;
    d.wparam = a.wparam;
    d.lparam = a.lparam;
    d.data = std::move(a.data);
    d.kind = a.kind;
    d.send_id = a.send_id;
    protocol::WindowSend::Reply reply;
    reply.status = directory(s).send(s.pid, std::move(d));
    return reply;
}

protocol::WindowListen::Reply handle(Session& s, protocol::WindowListen::Args&)
{
    // May block for about a second. One thread serves the connection in turn, so further requests
    // on it wait meanwhile. An event of 0 means that nothing came and the client has to ask again.
    WindowDelivery d = directory(s).listen(s.pid);
    protocol::WindowListen::Reply reply;
    // Messages and answers share this reply, and event tells them apart. An answer fills only
    // event, send_id and result; the other fields stay at their defaults.
    reply.event = d.event;
    reply.hwnd = d.hwnd;
    reply.message = d.message;
    reply.wparam = d.wparam;
    reply.lparam = d.lparam;
    reply.data = std::move(d.data);
    reply.kind = d.kind;
    reply.sender_pid = d.sender_pid;
    reply.send_id = d.send_id;
    reply.result = d.result;
    return reply;
}

protocol::WindowReply::Reply handle(Session& s, protocol::WindowReply::Args& a)
{
    // Here sender_pid names the process that sent the message, not the one answering. With send_id
    // it forms the key of the waiting send. An answer that matches none is dropped, and the client
    // still gets a normal reply.
    directory(s).answer(a.sender_pid, a.send_id, a.result);
    return {};
}

}  // namespace vnx2::server
