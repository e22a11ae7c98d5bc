// FCHILD.EXE: the other process of the file tests. It reports through its
// exit code.
//
//   fchild open PATH ACCESS SHARE          0 when CreateFileW opens the file
//                                          (closed again), else the error
//   fchild hold PATH ACCESS SHARE EVENT    opens the file, sets the named
//                                          event and waits until killed
//   fchild attributes PATH                 GetFileAttributesW's answer
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

DWORD number(const WCHAR* text)
{
    std::string ascii;
    for (; *text; ++text)
        ascii += static_cast<char>(*text);
    return static_cast<DWORD>(std::strtoul(ascii.c_str(), nullptr, 0));
}

}  // namespace

int wmain(int argc, WCHAR** argv)
{
    if (argc < 3)
        return 100;
    std::u16string command = argv[1];
    if (command == u"attributes")
        return static_cast<int>(GetFileAttributesW(argv[2]) & 0xFFFF);
    if ((command == u"open" && argc == 5) || (command == u"hold" && argc == 6)) {
        HANDLE file = CreateFileW(argv[2], number(argv[3]), number(argv[4]), nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return static_cast<int>(GetLastError());
        if (command == u"open") {
            CloseHandle(file);
            return 0;
        }
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5]);
        if (!ready)
            return 101;
        SetEvent(ready);
        for (;;)
            Sleep(1000);
    }
    return 100;
}
