// Engine instances through the function table: the entry guard, open and
// close, the busy context, an unknown driver, a port without controls, the
// table itself, renaming, and closes that never free what is in use.
#include "instance_fixture.h"

#include <filesystem>

using namespace instance_test;

namespace {

// The tests call the engine through its function table and judge each call by its return value
// and, for refusals, by the last error. Most of them open an instance, bring it into one state,
// such as an open document or a port without controls, and close it again. Status arrives on
// another thread through a callback, so a test that depends on it polls with WaitFor instead of
// reading once. The last test keeps that callback blocked during a close, to show that the record
// outlives the close for as long as the callback reads it.
TEST_F(InstanceTest, InitFillsTheTwelveEntries)
{
    // Zeroed first, so an entry that EMON_Init leaves out is still null when the loop below
    // reaches it.
    EngineFunctionTable t{};
    EXPECT_TRUE(EMON_Init(const_cast<LPWSTR>(u"ignored"), &t));
    EXPECT_EQ(t.Size, ENGINE_TABLE_SIZE);
    const void* entries[] = {reinterpret_cast<void*>(t.pfnOpen),           reinterpret_cast<void*>(t.pfnClose),
                             reinterpret_cast<void*>(t.pfnStartDoc),       reinterpret_cast<void*>(t.pfnEndDoc),
                             reinterpret_cast<void*>(t.pfnWrite),          reinterpret_cast<void*>(t.pfnJobRequest),
                             reinterpret_cast<void*>(t.pfnSetJobInfo),     reinterpret_cast<void*>(t.pfnRead),
                             reinterpret_cast<void*>(t.pfnGetDataFromPort), reinterpret_cast<void*>(t.pfnAllocPageMemory),
                             reinterpret_cast<void*>(t.pfnFreePageMemory), reinterpret_cast<void*>(t.pfnSetPrinterName)};
    for (const void* p : entries) EXPECT_NE(p, nullptr);
}

TEST_F(InstanceTest, EveryEntryRefusesANullOrForeignHandle)
{
    // 256 readable bytes that never came from pfnOpen; only the first DWORD is not zero.
    DWORD notAnInstance[64] = {0x12345678};
    // Stays open during all the refusals; its close at the end must still succeed, so the bad
    // handles have not disturbed a live instance.
    HANDLE open = Open();
    // A second log is needed because a context serves one open instance at a time; the busy test
    // below shows the refusal.
    StatusLog other;
    HANDLE closed = Open(&other);
    ASSERT_TRUE(table_.pfnClose(closed));
    struct Handle {
        const char* name;
        HANDLE h;
    };
    // A closed handle's memory is gone: it is refused by its address alone.
    const Handle handles[] = {{"null", nullptr}, {"record without the tag", notAnInstance}, {"closed", closed}};
    for (const Handle& c : handles) {
        SCOPED_TRACE(c.name);
        BYTE buffer[64] = {};
        DWORD n = 0;
        struct Entry {
            const char* name;
            std::function<BOOL()> call;
        };
        // Built inside the loop because the lambdas refer to this round's handle and buffer. The
        // guard runs before the arguments are judged: request 0x804 gives ERROR_NOT_SUPPORTED on a
        // good handle, but here it must give ERROR_INVALID_HANDLE. AllocPageMemory returns a
        // pointer, so its null is turned into FALSE to fit the common check.
        const Entry entries[] = {
            {"Close", [&] { return table_.pfnClose(c.h); }},
            {"StartDoc", [&] { return table_.pfnStartDoc(c.h, nullptr, 1, 1, nullptr); }},
            {"EndDoc", [&] { return table_.pfnEndDoc(c.h); }},
            {"Write", [&] { return table_.pfnWrite(c.h, buffer, sizeof(buffer)); }},
            {"JobRequest", [&] { return table_.pfnJobRequest(c.h, JOBREQ_PAUSE, 0); }},
            {"JobRequest unsupported", [&] { return table_.pfnJobRequest(c.h, 0x804, 0); }},
            {"SetJobInfo", [&] { return table_.pfnSetJobInfo(c.h, 1, nullptr, nullptr); }},
            {"Read", [&] { return table_.pfnRead(c.h, buffer, sizeof(buffer), &n); }},
            {"GetDataFromPort",
             [&] { return table_.pfnGetDataFromPort(c.h, 0, const_cast<LPWSTR>(u"EnumSources"), nullptr, 0,
                                                    reinterpret_cast<LPWSTR>(buffer), 32, &n); }},
            {"AllocPageMemory",
             [&] { return table_.pfnAllocPageMemory(c.h, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE) ? TRUE : FALSE; }},
            {"FreePageMemory", [&] { return table_.pfnFreePageMemory(c.h, buffer, 0, MEM_RELEASE); }},
            {"SetPrinterName", [&] { return table_.pfnSetPrinterName(c.h, const_cast<LPWSTR>(u"x")); }},
        };
        for (const Entry& entry : entries) {
            SCOPED_TRACE(entry.name);
            // Every entry fails with the same code, so without this reset the error left by the
            // previous entry would satisfy the check.
            SetLastError(0);
            EXPECT_FALSE(entry.call());
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
    EXPECT_TRUE(table_.pfnClose(open));
}

TEST_F(InstanceTest, OpenRefusesABusyContextAndAnUnknownDriver)
{
    StatusLog context;  // the context is also the callback's
    HANDLE first = Open(&context);
    ASSERT_NE(first, nullptr);
    HANDLE second = nullptr;
    SetLastError(0);
    // The port is not what makes this fail: the test above holds two instances on it with two
    // logs. Only the context is in use, and it counts as busy even though this call passes no
    // callback.
    EXPECT_FALSE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &second, &context,
                                nullptr, const_cast<LPWSTR>(kPrinter)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_TRUE(table_.pfnClose(first));
    HANDLE again = Open(&context);
    EXPECT_NE(again, nullptr) << "the context opens again after its close";
    EXPECT_TRUE(table_.pfnClose(again));

    // Two different failures follow: a printer that exists but names an unknown driver, and a
    // printer that does not exist. The context was released by the close above, so neither may
    // report ERROR_BUSY.
    SetDriverName(u"Other Printer", u"Some Other Driver");
    HANDLE other = nullptr;
    EXPECT_FALSE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &other, &context,
                                nullptr, const_cast<LPWSTR>(u"Other Printer")));
    EXPECT_EQ(GetLastError(), EMON_ERROR_UNSUPPORTED);
    EXPECT_FALSE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &other, &context,
                                nullptr, const_cast<LPWSTR>(u"No Such Printer")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(InstanceTest, APortWithoutControlsRunsInTheNoPortState)
{
    MakePrinter();
    // A copy, so that clearing one pointer leaves the fixture's own port table whole. It is
    // declared before the open and lives until after the close.
    EnginePortMonitor bare = *port_->table();
    bare.pfnGetPrinterDataFromPort = nullptr;
    HANDLE h = nullptr;
    ASSERT_TRUE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), &bare, &h, &log_, StatusLog::Callback,
                               const_cast<LPWSTR>(kPrinter)));
    EXPECT_TRUE(WaitFor([&] { return log_.SawPrinter(PSTAT_NOPORT); })) << "the status callback shows no port";
    // A document can be started and ended without a port; only the calls in between, which bring
    // job data, fail.
    ASSERT_TRUE(table_.pfnStartDoc(h, nullptr, 1, 1, nullptr));
    // Little-endian WORDs: code 1, then 24, the size of the array. The record is well formed, so
    // the refusal below has to come from the missing port and not from bad data.
    static BYTE jobStart[24] = {1, 0, 24, 0};
    EXPECT_FALSE(table_.pfnSetJobInfo(h, 1, nullptr, jobStart));
    EXPECT_EQ(GetLastError(), EMON_ERROR_NO_PORT);
    BYTE page[64] = {};
    EXPECT_FALSE(table_.pfnWrite(h, page, sizeof(page)));
    EXPECT_EQ(GetLastError(), EMON_ERROR_NO_PORT);
    EXPECT_TRUE(table_.pfnEndDoc(h));
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(InstanceTest, DocumentEntriesCheckTheDocumentState)
{
    HANDLE h = Open();
    struct Row {
        const char* name;
        std::function<BOOL()> call;
        DWORD error;
    };
    static BYTE badStart[24] = {2, 0, 24, 0};
    // The first four calls need an open document. The two unknown request codes are refused as
    // unsupported even though no document is open either, so for them the code decides and not the
    // document state.
    const Row withoutDocument[] = {
        {"EndDoc", [&] { return table_.pfnEndDoc(h); }, EMON_ERROR_NO_DOCUMENT},
        {"SetJobInfo", [&] { return table_.pfnSetJobInfo(h, 1, nullptr, nullptr); }, EMON_ERROR_NO_DOCUMENT},
        {"Cancel", [&] { return table_.pfnJobRequest(h, JOBREQ_CANCEL, 0); }, EMON_ERROR_NO_DOCUMENT},
        {"Continue", [&] { return table_.pfnJobRequest(h, JOBREQ_CONTINUE, 0); }, EMON_ERROR_NO_DOCUMENT},
        {"unsupported request", [&] { return table_.pfnJobRequest(h, 0x804, 0); }, ERROR_NOT_SUPPORTED},
        {"request beyond the table", [&] { return table_.pfnJobRequest(h, 0x808, 0); }, ERROR_NOT_SUPPORTED},
    };
    for (const Row& r : withoutDocument) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call());
        EXPECT_EQ(GetLastError(), r.error);
    }
    ASSERT_TRUE(table_.pfnStartDoc(h, nullptr, 1, 1, nullptr));
    // Refused although the job number differs. The first document stays open, since the later
    // calls work on it and EndDoc succeeds.
    EXPECT_FALSE(table_.pfnStartDoc(h, nullptr, 2, 1, nullptr));
    EXPECT_EQ(GetLastError(), EMON_ERROR_DOCUMENT_OPEN);
    EXPECT_FALSE(table_.pfnSetJobInfo(h, 1, nullptr, badStart));
    EXPECT_EQ(GetLastError(), EMON_ERROR_BAD_DATA) << "a job-start record whose code is not 1";
    EXPECT_TRUE(table_.pfnJobRequest(h, JOBREQ_CANCEL, 0)) << "a document without a run: nothing to cancel";
    // Read as a record header, this is code 0xFFFF and length 3, which is less than the four bytes
    // of the header itself.
    BYTE garbage[40] = {0xFF, 0xFF, 0x03, 0x00};
    EXPECT_FALSE(WritePage(h, Bytes(garbage, garbage + sizeof(garbage))));
    EXPECT_EQ(GetLastError(), EMON_ERROR_BAD_DATA);
    // The refused job start and the refused page have not closed the document, so it still ends
    // normally.
    EXPECT_TRUE(table_.pfnEndDoc(h));
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(InstanceTest, PortDataRequests)
{
    HANDLE h = Open();
    EnumSourcesData data{};
    DWORD got = 0;
    // With control 0 the request is chosen by its name, and an unknown name fails below. The later
    // calls pass a null name and are chosen by their control number.
    EXPECT_TRUE(table_.pfnGetDataFromPort(h, 0, const_cast<LPWSTR>(u"EnumSources"), nullptr, 0,
                                          reinterpret_cast<LPWSTR>(&data), sizeof(data), &got));
    EXPECT_EQ(got, sizeof(EnumSourcesData));
    EXPECT_EQ(data.Size, sizeof(EnumSourcesData));
    EXPECT_FALSE(table_.pfnGetDataFromPort(h, 0, const_cast<LPWSTR>(u"Other"), nullptr, 0,
                                           reinterpret_cast<LPWSTR>(&data), sizeof(data), &got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // This control succeeds without returning anything, so the count must be written as 0 and not
    // keep the size from the first call.
    EXPECT_TRUE(table_.pfnGetDataFromPort(h, 9, nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(&data),
                                          sizeof(data), &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(table_.pfnGetDataFromPort(h, 7, nullptr, nullptr, 0, nullptr, 0, &got))
        << "control 7 is a cancel and succeeds whatever the cancel returns";
    EXPECT_TRUE(table_.pfnClose(h));
}

TEST_F(InstanceTest, RenamingRacesNoStatusPass)
{
    HANDLE h = Open();
    std::atomic<bool> stop{false};
    // Switches between two names without a pause, so that renames fall into the status passes of
    // the instance's own threads.
    std::thread renamer([&] {
        for (int i = 0; !stop; ++i)
            table_.pfnSetPrinterName(h, const_cast<LPWSTR>(i % 2 ? u"Printer A" : u"Printer B"));
    });
    // EXPECT and not ASSERT: a return from here would destroy a thread that is still joinable,
    // which ends the process. Once a first status call is seen, the 50 ms below let more passes
    // meet the renames.
    EXPECT_TRUE(WaitFor([&] { return log_.Calls > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    // Joined before the close, so that no rename can use a handle that is already closed.
    renamer.join();
    EXPECT_TRUE(table_.pfnSetPrinterName(h, const_cast<LPWSTR>(u"Final")));
    EXPECT_TRUE(table_.pfnClose(h));
}

// A callback that blocks until released: the close gives up waiting after
// its limit and returns, and the record stays until the notify thread is
// out of the callback (the sanitizer builds would see a use after free).
struct BlockingCallback {
    // Static, because the engine takes a plain function pointer that cannot carry state of its
    // own.
    static inline std::atomic<int> inside{0};
    static inline std::atomic<bool> release{false};
    static BOOL WINAPI Call(LPVOID, const StatusRecord* record)
    {
        ++inside;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Volatile, so that the compiler cannot drop a read whose value is unused; the memory
        // access itself is what the test is after.
        volatile DWORD read = record->PrinterStatus;  // still valid after the close returned
        (void)read;
        // Comes after the read, so a count of 0 means that the callback no longer touches the
        // record.
        --inside;
        return TRUE;
    }
};

// Threads of this process, so that a test can wait until an instance's
// threads are gone before its machine goes.
size_t ThreadCount()
{
    // Linux lists one directory here for each thread, the calling one included.
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(InstanceTest, CloseWhileTheCallbackBlocksFreesNothingInUse)
{
    MakePrinter();
    // A sanitizer may start a thread of its own with the process's first
    // thread: let that happen before counting.
    std::thread([] {}).join();
    // Counted before the open, so that the wait at the end can tell when the instance's threads
    // are gone.
    const size_t threads = ThreadCount();
    HANDLE h = nullptr;
    ASSERT_TRUE(table_.pfnOpen(const_cast<LPWSTR>(kPort), port_->handle(), port_->table(), &h, &log_,
                               BlockingCallback::Call, const_cast<LPWSTR>(kPrinter)));
    // The close must begin with the callback already inside, or it would have nothing to wait for.
    ASSERT_TRUE(WaitFor([] { return BlockingCallback::inside == 1; }));
    // The callback is released only after this returns, so a close that waited without a limit
    // would hang here.
    EXPECT_TRUE(table_.pfnClose(h)) << "returns after its limit";
    BlockingCallback::release = true;
    EXPECT_TRUE(WaitFor([] { return BlockingCallback::inside == 0; }));
    // The last thread out frees the record; none may outlive the machine.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads; }));
}

}  // namespace
