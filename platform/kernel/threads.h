// Threads of the process: host threads with a thread object in the machine
// server, so that waits on them work from any process.
#pragma once

#include "kernel/handles.h"

namespace vnx2::kernel {

// Host thread id of the calling thread.
DWORD current_thread_id();

// Tells the server that the calling thread ends with `exit_code` and closes
// its connection. Called when a thread function returns and by ExitThread.
void thread_ending(DWORD exit_code);

}  // namespace vnx2::kernel

namespace vnx2::kernel {

// A handle to the main thread of another process (from CreateProcessW).
HANDLE wrap_remote_thread(uint32_t server_handle);

}  // namespace vnx2::kernel
