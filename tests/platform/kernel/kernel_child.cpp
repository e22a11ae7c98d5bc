// KCHILD.EXE: the other process of the kernel tests. Each command does one
// thing with the machine's shared objects and reports through its exit code.
//
//   kchild exit CODE                 ends with CODE
//   kchild crash                     dies of an access violation
//   kchild cmdline                   exits 0 when its command line is exactly
//                                    `kchild cmdline "a b" c`
//   kchild set-event NAME            opens and sets a named event
//   kchild open-event NAME           0 when the named event exists, 2 when not
//   kchild wait-event NAME MS        0 signalled, 1 timed out, 2 no such event
//   kchild hold-mutex NAME EVENT     takes the named mutex, sets EVENT, then
//                                    waits forever (killed by the test)
//   kchild die-holding NAME EVENT    takes the named mutex, sets EVENT, crashes
//   kchild write-section NAME TEXT   writes TEXT into a named paging-file section
//   kchild sleep MS                  sleeps MS machine milliseconds
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::u16string arg(WCHAR** argv, int i) { return argv[i]; }

DWORD number(const std::u16string& text)
{
    std::string ascii(text.begin(), text.end());
    return static_cast<DWORD>(std::strtoul(ascii.c_str(), nullptr, 0));
}

int set_event(const std::u16string& name)
{
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!e)
        return 2;
    SetEvent(e);
    CloseHandle(e);
    return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    if (argc < 2)
        return 100;
    std::u16string command = argv[1];
    if (command == u"exit" && argc == 3)
        return static_cast<int>(number(arg(argv, 2)));
    if (command == u"crash") {
        // An access violation, the way the host delivers one.
        std::raise(SIGSEGV);
        return 0;
    }
    if (command == u"cmdline") {
        std::u16string line = GetCommandLineW();
        auto space = line.find(u' ');
        return space != std::u16string::npos && line.substr(space) == u" cmdline \"a b\" c" ? 0 : 1;
    }
    if (command == u"set-event" && argc == 3)
        return set_event(arg(argv, 2));
    if (command == u"open-event" && argc == 3) {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        return e ? 0 : 2;
    }
    if (command == u"wait-event" && argc == 4) {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (!e)
            return 2;
        return WaitForSingleObject(e, number(arg(argv, 3))) == WAIT_OBJECT_0 ? 0 : 1;
    }
    if ((command == u"hold-mutex" || command == u"die-holding") && argc == 4) {
        HANDLE m = CreateMutexW(nullptr, FALSE, argv[2]);
        if (!m || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0)
            return 3;
        if (set_event(arg(argv, 3)) != 0)
            return 2;
        if (command == u"die-holding")
            std::raise(SIGSEGV);
        Sleep(INFINITE);
    }
    if (command == u"write-section" && argc == 4) {
        HANDLE s = OpenFileMappingW(FILE_MAP_WRITE, FALSE, argv[2]);
        if (!s)
            return 2;
        auto* view = static_cast<WCHAR*>(MapViewOfFile(s, FILE_MAP_WRITE, 0, 0, 0));
        if (!view)
            return 3;
        std::u16string text = argv[3];
        std::memcpy(view, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        UnmapViewOfFile(view);
        CloseHandle(s);
        return 0;
    }
    if (command == u"sleep" && argc == 3) {
        Sleep(number(arg(argv, 2)));
        return 0;
    }
    return 100;
}
