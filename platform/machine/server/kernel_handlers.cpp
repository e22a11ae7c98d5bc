// Requests on kernel objects, threads, processes and sections.
#include "machine/server/handlers.h"
#include "machine/server/kernel_objects.h"
#include "machine/server/processes.h"
#include "machine/server/server.h"

#include <winerror.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnx2::server {
namespace {

using Lock = std::unique_lock<std::mutex>;

// The KernelObjects methods take no lock themselves, so a handler calls this first and keeps the
// result for as long as it touches objects, handle tables or process records. The one mutex covers
// the tables of all client processes.
Lock lock_kernel(Session& s) { return Lock(s.server.kernel().mutex()); }
KernelObjects& kernel(Session& s) { return s.server.kernel(); }

// Kinds other than the three listed map to Section, so OpenNamedObject treats them as a request
// for a section.
ObjectType type_of(protocol::NamedKind kind)
{
    switch (kind) {
    case protocol::NamedKind::Event:
        return ObjectType::Event;
    case protocol::NamedKind::Mutex:
        return ObjectType::Mutex;
    case protocol::NamedKind::Semaphore:
        return ObjectType::Semaphore;
    default:
        return ObjectType::Section;
    }
}

// Creates or opens a named object: an existing one of another type is an
// error, an existing one of the same type is opened with `existed`.
template <class Reply, class Make>
Reply create_object(Session& s, const std::u16string& name, ObjectType type, Make make)
{
    Reply reply;
    auto& k = kernel(s);
    // An empty name means an unnamed object: it skips this lookup and set_name below, so such a
    // call makes a new object. Lookup and naming must happen under one hold of the kernel lock, or
    // two callers could both find the name free and create two objects for it.
    if (!name.empty()) {
        if (auto existing = k.find_named(name)) {
            if (existing->type != type) {
                reply.status = ERROR_INVALID_HANDLE;
                return reply;
            }
            // The caller gets its own handle to the shared object. `make` does not run on this
            // path, so the creation arguments of the call have no effect on the existing object.
            reply.handle = k.add_handle(s.pid, existing);
            reply.existed = true;
            return reply;
        }
    }
    // `make` may return null to refuse; the request then fails before a name or a handle has been
    // registered.
    std::shared_ptr<Object> object = make();
    if (!object) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    if (!name.empty())
        k.set_name(object, name);
    // The name table keeps just a weak reference, so it is the handle stored here that keeps the
    // new object alive after this function returns.
    reply.handle = k.add_handle(s.pid, object);
    return reply;
}

// Null covers both an unknown handle and an object of another type. The cast itself is unchecked,
// so `type` must be one whose objects really are of class T.
template <class T>
std::shared_ptr<T> object_as(Session& s, uint32_t handle, ObjectType type)
{
    auto object = kernel(s).object_of(s.pid, handle);
    if (!object || object->type != type)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

}  // namespace

protocol::CreateEvent::Reply handle(Session& s, protocol::CreateEvent::Args& a)
{
    auto lock = lock_kernel(s);
    return create_object<protocol::CreateEvent::Reply>(s, a.name, ObjectType::Event, [&] {
        return std::make_shared<EventObject>(a.manual_reset, a.initial_state);
    });
}

protocol::CreateMutex::Reply handle(Session& s, protocol::CreateMutex::Args& a)
{
    auto lock = lock_kernel(s);
    return create_object<protocol::CreateMutex::Reply>(s, a.name, ObjectType::Mutex, [&] {
        auto m = std::make_shared<MutexObject>();
        // This runs for a new mutex only; a caller that opens an existing one does not become its
        // owner, even with `initial_owner` set. The count of 1 stands for one acquisition, which
        // one ReleaseMutex undoes.
        if (a.initial_owner) {
            m->owner = {s.pid, s.tid};
            m->count = 1;
        }
        return m;
    });
}

protocol::CreateSemaphore::Reply handle(Session& s, protocol::CreateSemaphore::Args& a)
{
    auto lock = lock_kernel(s);
    // Checked before the name lookup, so bad counts fail even when the name belongs to an existing
    // semaphore. An initial count of 0 is allowed, a maximum of 0 is not.
    if (a.maximum <= 0 || a.initial < 0 || a.initial > a.maximum) {
        protocol::CreateSemaphore::Reply reply;
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    return create_object<protocol::CreateSemaphore::Reply>(s, a.name, ObjectType::Semaphore, [&] {
        return std::make_shared<SemaphoreObject>(a.initial, a.maximum);
    });
}

protocol::OpenNamedObject::Reply handle(Session& s, protocol::OpenNamedObject::Args& a)
{
    protocol::OpenNamedObject::Reply reply;
    auto lock = lock_kernel(s);
    auto object = kernel(s).find_named(a.name);
    if (!object) {
        reply.status = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    if (object->type != type_of(static_cast<protocol::NamedKind>(a.kind))) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    reply.handle = kernel(s).add_handle(s.pid, object);
    return reply;
}

protocol::CloseObject::Reply handle(Session& s, protocol::CloseObject::Args& a)
{
    protocol::CloseObject::Reply reply;
    // If this was the last handle, the reference held here delays the object's destructor, which
    // for a section closes a descriptor, until the other requests can proceed.
    std::shared_ptr<Object> keep;
    {
        auto lock = lock_kernel(s);
        keep = kernel(s).object_of(s.pid, a.handle);
        if (!keep || !kernel(s).close_handle(s.pid, a.handle))
            reply.status = ERROR_INVALID_HANDLE;
    }
    return reply;  // `keep` dies outside the lock
}

protocol::DuplicateObject::Reply handle(Session& s, protocol::DuplicateObject::Args& a)
{
    protocol::DuplicateObject::Reply reply;
    auto lock = lock_kernel(s);
    // The duplicate goes into the caller's own table and refers to the same object: both handles
    // see one state, and closing one leaves the other valid.
    auto object = kernel(s).object_of(s.pid, a.handle);
    if (!object)
        reply.status = ERROR_INVALID_HANDLE;
    else
        reply.duplicate = kernel(s).add_handle(s.pid, object);
    return reply;
}

protocol::SetEvent::Reply handle(Session& s, protocol::SetEvent::Args& a)
{
    protocol::SetEvent::Reply reply;
    auto lock = lock_kernel(s);
    auto event = object_as<EventObject>(s, a.handle, ObjectType::Event);
    if (!event) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    switch (static_cast<protocol::EventOperation>(a.operation)) {
    case protocol::EventOperation::Set:
        // The state must be set before signal_changed, which tests it for each waiter. Reset below
        // wakes nobody, since clearing an event cannot complete a wait.
        event->state = true;
        kernel(s).signal_changed(*event);
        break;
    case protocol::EventOperation::Reset:
        event->state = false;
        break;
    case protocol::EventOperation::Pulse:
        kernel(s).pulse(*event);
        break;
    default:
        reply.status = ERROR_INVALID_PARAMETER;
    }
    return reply;
}

protocol::ReleaseMutex::Reply handle(Session& s, protocol::ReleaseMutex::Args& a)
{
    protocol::ReleaseMutex::Reply reply;
    auto lock = lock_kernel(s);
    auto mutex = object_as<MutexObject>(s, a.handle, ObjectType::Mutex);
    // The count is tested before it is decremented, so releasing a free mutex cannot take it below
    // zero. Ownership is recursive: with a count of 3, two releases leave 2 and then 1 with the
    // owner unchanged, and the third clears the owner and offers the mutex to the waiters.
    if (!mutex) {
        reply.status = ERROR_INVALID_HANDLE;
    } else if (mutex->count == 0 || !(mutex->owner == ThreadKey{s.pid, s.tid})) {
        reply.status = ERROR_NOT_OWNER;
    } else if (--mutex->count == 0) {
        mutex->owner = {};
        kernel(s).signal_changed(*mutex);
    }
    return reply;
}

protocol::ReleaseSemaphore::Reply handle(Session& s, protocol::ReleaseSemaphore::Args& a)
{
    protocol::ReleaseSemaphore::Reply reply;
    auto lock = lock_kernel(s);
    auto sem = object_as<SemaphoreObject>(s, a.handle, ObjectType::Semaphore);
    // A release is all or nothing: with a count of 1 and a maximum of 3, releasing 3 would give 4,
    // so it fails and the count stays 1. The sum is made in 64 bits so that a large release cannot
    // wrap around and pass the check.
    if (!sem) {
        reply.status = ERROR_INVALID_HANDLE;
    } else if (a.count <= 0 || static_cast<int64_t>(sem->count) + a.count > sem->maximum) {
        reply.status = a.count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS;
    } else {
        reply.previous = sem->count;
        sem->count += a.count;
        kernel(s).signal_changed(*sem);
    }
    return reply;
}

protocol::Wait::Reply handle(Session& s, protocol::Wait::Args& a)
{
    protocol::Wait::Reply reply;
    auto lock = lock_kernel(s);
    // Handles are resolved to references before waiting, so the objects stay alive even if another
    // thread closes the handles meanwhile. One bad handle fails the whole request before anything
    // is acquired.
    std::vector<std::shared_ptr<Object>> objects;
    for (uint32_t h : a.handles) {
        auto object = kernel(s).object_of(s.pid, h);
        // A section has no signaled state to wait for.
        if (!object || object->type == ObjectType::Section) {
            reply.status = ERROR_INVALID_HANDLE;
            reply.result = 0xFFFFFFFFu;
            return reply;
        }
        objects.push_back(std::move(object));
    }
    if (objects.empty()) {
        reply.status = ERROR_INVALID_PARAMETER;
        reply.result = 0xFFFFFFFFu;
        return reply;
    }
    // The lock itself is passed down because a blocking wait must release it while asleep;
    // otherwise no other request could get in to signal the objects.
    reply.result = kernel(s).wait(lock, {s.pid, s.tid}, std::move(objects), a.wait_all, a.timeout_ms);
    // The wait gives this result when process_gone ends it. A timeout is an ordinary result and
    // sets no error status.
    if (reply.result == 0xFFFFFFFFu)
        reply.status = ERROR_INVALID_HANDLE;
    return reply;
}

protocol::CreateThreadObject::Reply handle(Session& s, protocol::CreateThreadObject::Args& a)
{
    protocol::CreateThreadObject::Reply reply;
    auto lock = lock_kernel(s);
    // With `true`, a thread object that is still alive for this tid is reused, so repeated
    // requests give separate handles to one object.
    reply.handle = kernel(s).add_handle(s.pid, kernel(s).thread_object(s.pid, a.tid, true));
    return reply;
}

protocol::ThreadExit::Reply handle(Session& s, protocol::ThreadExit::Args& a)
{
    auto lock = lock_kernel(s);
    // An end already recorded is kept, so a second report does not replace the exit code. A thread
    // that has no live object has nobody to tell, and none is created for it.
    if (auto t = kernel(s).thread_object(s.pid, a.tid, false); t && !t->ended) {
        t->ended = true;
        t->exit_code = a.exit_code;
        kernel(s).signal_changed(*t);
    }
    // Handles still held keep the ended object and its exit code readable. Removing the tid from
    // the registry means that a later thread with the same tid gets a fresh object instead of the
    // ended one. Mutexes the thread still owned are then marked abandoned.
    kernel(s).forget_thread(s.pid, a.tid);
    kernel(s).thread_gone({s.pid, a.tid});
    return {};
}

protocol::QueryExitCode::Reply handle(Session& s, protocol::QueryExitCode::Args& a)
{
    protocol::QueryExitCode::Reply reply;
    auto lock = lock_kernel(s);
    auto object = kernel(s).object_of(s.pid, a.handle);
    if (!object || (object->type != ObjectType::Thread && object->type != ObjectType::Process)) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    // The type check above is what makes this cast valid, as threads and processes share this
    // class.
    auto& endable = static_cast<EndableObject&>(*object);
    reply.ended = endable.ended;
    reply.exit_code = endable.exit_code;
    return reply;
}

protocol::CreateProcess::Reply handle(Session& s, protocol::CreateProcess::Args& a)
{
    protocol::CreateProcess::Reply reply;
    auto lock = lock_kernel(s);
    SpawnRequest request;
    request.host_image = a.host_image;
    request.start = a.start;
    // The parent is the process of this session, whatever the received start data says. The
    // administrator flag is likewise taken from the session, so a child gets the standing of its
    // creator.
    request.start.parent_pid = s.pid;
    request.environment = a.environment;
    request.suspended = a.suspended;
    request.administrator = s.administrator();
    request.std_fds = a.std_fds.list;
    std::shared_ptr<ProcessRecord> record;
    reply.status = s.server.processes().spawn(request, record);
    // The descriptors that arrived with the request are closed here whether the spawn worked or
    // not, so the failure return below must stay after this loop.
    for (int fd : a.std_fds.list)
        ::close(fd);
    if (reply.status != 0)
        return reply;
    reply.pid = record->pid;
    reply.process = kernel(s).add_handle(s.pid, record->object);
    // The main thread's tid equals the pid, hence the pid twice. ResumeProcess relies on this to
    // get from a main-thread handle to the process record.
    reply.thread = kernel(s).add_handle(s.pid, kernel(s).thread_object(record->pid, record->pid, true));
    return reply;
}

protocol::ResumeProcess::Reply handle(Session& s, protocol::ResumeProcess::Args& a)
{
    protocol::ResumeProcess::Reply reply;
    auto lock = lock_kernel(s);
    auto object = kernel(s).object_of(s.pid, a.handle);
    if (!object || (object->type != ObjectType::Thread && object->type != ObjectType::Process)) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    // A main-thread handle resumes the process it belongs to.
    auto record = s.server.processes().find(static_cast<EndableObject&>(*object).id);
    if (record) {
        // Read before resuming, because the reply reports the count as it was before this call.
        reply.previous_count = record->suspend_count;
        s.server.processes().resume(*record);
    }
    return reply;
}

protocol::OpenProcess::Reply handle(Session& s, protocol::OpenProcess::Args& a)
{
    protocol::OpenProcess::Reply reply;
    auto lock = lock_kernel(s);
    auto record = s.server.processes().find(a.pid);
    if (!record) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    // The handle refers to the record's own object, the same one CreateProcess hands out, so the
    // end of the process shows through handles from either request.
    reply.handle = kernel(s).add_handle(s.pid, record->object);
    return reply;
}

protocol::ProcessIdOf::Reply handle(Session& s, protocol::ProcessIdOf::Args& a)
{
    protocol::ProcessIdOf::Reply reply;
    auto lock = lock_kernel(s);
    auto object = object_as<EndableObject>(s, a.handle, ObjectType::Process);
    if (!object)
        reply.status = ERROR_INVALID_HANDLE;
    else
        reply.pid = object->id;
    return reply;
}

protocol::TerminateProcess::Reply handle(Session& s, protocol::TerminateProcess::Args& a)
{
    protocol::TerminateProcess::Reply reply;
    auto lock = lock_kernel(s);
    auto object = object_as<EndableObject>(s, a.handle, ObjectType::Process);
    if (!object) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    if (object->ended) {
        reply.status = ERROR_ACCESS_DENIED;  // as Windows answers for a process that has ended
        return reply;
    }
    // When the record is already gone there is nothing to terminate, and the reply carries no
    // error.
    if (auto record = s.server.processes().find(object->id))
        s.server.processes().terminate(*record, a.exit_code);
    return reply;
}

protocol::ProcessExit::Reply handle(Session& s, protocol::ProcessExit::Args& a)
{
    auto lock = lock_kernel(s);
    // This just notes the code the process says it will exit with; the process object is not
    // marked ended here. The first announcement wins, and a session without a process record is
    // ignored.
    if (s.process && !s.process->announced) {
        s.process->announced = true;
        s.process->announced_code = a.exit_code;
    }
    return {};
}

protocol::QueryProcess::Reply handle(Session& s, protocol::QueryProcess::Args& a)
{
    // Service processes check their callers' accounts with this.
    protocol::QueryProcess::Reply reply;
    auto lock = lock_kernel(s);
    // The lookup goes by pid, so the caller needs no handle to the process it asks about.
    auto record = s.server.processes().find(a.pid);
    if (!record) {
        reply.status = ERROR_INVALID_PARAMETER;
        return reply;
    }
    reply.administrator = record->administrator;
    reply.ended = record->ended;
    reply.image = record->start.image;
    return reply;
}

protocol::CreateFileMapping::Reply handle(Session& s, protocol::CreateFileMapping::Args& a)
{
    protocol::CreateFileMapping::Reply reply;
    // One descriptor at most backs the section; extra ones are closed at once so they do not leak.
    // A value of -1 means the section gets memory of its own.
    int file_fd = a.file.list.empty() ? -1 : a.file.list.front();
    for (size_t i = 1; i < a.file.list.size(); ++i)
        ::close(a.file.list[i]);
    auto lock = lock_kernel(s);
    auto made = create_object<protocol::CreateFileMapping::Reply>(s, a.name, ObjectType::Section, [&]() -> std::shared_ptr<Object> {
        auto section = std::make_shared<SectionObject>();
        section->protect = a.protect;
        if (file_fd >= 0) {
            // The section takes over the descriptor and its destructor will close it. Setting
            // `file_fd` to -1 records that, so the cleanup after create_object does not close it a
            // second time.
            section->fd = file_fd;
            file_fd = -1;
            section->size = a.size;
        } else {
            // Without a file there is nothing to take a size from, so zero is refused;
            // create_object turns the null into ERROR_INVALID_PARAMETER.
            if (a.size == 0)
                return nullptr;
            // If sizing the memory file fails, returning null drops `section`, whose destructor
            // closes the new descriptor.
            section->fd = ::memfd_create("vnx2-section", MFD_CLOEXEC);
            if (section->fd < 0 || ::ftruncate(section->fd, static_cast<off_t>(a.size)) != 0)
                return nullptr;
            section->size = a.size;
        }
        return section;
    });
    // Still set when the lambda did not run, because the name was already in use, whether by a
    // section or by an object of another type.
    if (file_fd >= 0)
        ::close(file_fd);
    reply = made;
    if (reply.status != 0)
        return reply;
    // The section may be an existing one, so its recorded size is replied instead of the requested
    // one: asking for 4096 bytes under the name of a 65536-byte section gives 65536.
    auto section = object_as<SectionObject>(s, reply.handle, ObjectType::Section);
    reply.size = section->size;
    // The reply carries a duplicate because the section keeps its own descriptor for later openers
    // and closes it when it dies.
    int dup = ::fcntl(section->fd, F_DUPFD_CLOEXEC, 0);
    if (dup >= 0)
        reply.section.list.push_back(dup);
    return reply;
}

protocol::OpenFileMapping::Reply handle(Session& s, protocol::OpenFileMapping::Args& a)
{
    protocol::OpenFileMapping::Reply reply;
    auto lock = lock_kernel(s);
    auto object = kernel(s).find_named(a.name);
    if (!object) {
        reply.status = ERROR_FILE_NOT_FOUND;
        return reply;
    }
    if (object->type != ObjectType::Section) {
        reply.status = ERROR_INVALID_HANDLE;
        return reply;
    }
    auto& section = static_cast<SectionObject&>(*object);
    reply.handle = kernel(s).add_handle(s.pid, object);
    // An opener supplies just a name, so it learns the size and protection recorded by the creator
    // from here.
    reply.size = section.size;
    reply.protect = section.protect;
    int dup = ::fcntl(section.fd, F_DUPFD_CLOEXEC, 0);
    if (dup >= 0)
        reply.section.list.push_back(dup);
    return reply;
}

}  // namespace vnx2::server
