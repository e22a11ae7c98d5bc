// BCHILD.EXE: the other side of the cross-process benchmarks.
//   bchild pong PING PONG   answers every set of event PING by setting PONG,
//                           until PING is not set within 10 machine seconds
//   bchild exit             ends at once
#include <windows.h>

int wmain(int argc, WCHAR** argv)
{
    if (argc == 4 && lstrcmpW(argv[1], u"pong") == 0) {
        HANDLE ping = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        HANDLE pong = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (!ping || !pong)
            return 2;
        while (WaitForSingleObject(ping, 10000) == WAIT_OBJECT_0)
            SetEvent(pong);
        return 0;
    }
    return 0;
}
