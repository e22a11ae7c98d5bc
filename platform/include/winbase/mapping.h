// File mappings: sections of files or of the paging file, shared by name.
#pragma once

#include "../windef.h"
#include "../winnt.h"

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
// The low bits 0x1F cover FILE_MAP_COPY, FILE_MAP_WRITE and FILE_MAP_READ but not FILE_MAP_EXECUTE
// (0x20), which has to be added by itself.
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
#define FILE_MAP_EXECUTE 0x0020u
#define ERROR_MAPPED_ALIGNMENT 1132

// The maximum size is one 64-bit number in two halves: 5 GB is high 1, low 0x40000000.
// INVALID_HANDLE_VALUE as hFile selects the paging file and then needs a nonzero size. Failure
// gives NULL here, unlike CreateFileW.
WINBASEAPI HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                            DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                            LPCWSTR lpName);
WINBASEAPI HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                            DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                            LPCSTR lpName);
WINBASEAPI HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// The offset must be a multiple of dwAllocationGranularity from SYSTEM_INFO, not merely of the
// page size.
WINBASEAPI LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                       DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
WINBASEAPI LPVOID WINAPI MapViewOfFileEx(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                         DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap, LPVOID lpBaseAddress);
WINBASEAPI BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);
WINBASEAPI BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);
