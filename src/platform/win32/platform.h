// Platform header of the Windows builds: the real Win32 API.
// The native build puts src/platform/posix first on the include path instead.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

// The abort trap never unwinds through system frames, and our own frames hold
// nothing to destroy, so the compiler's builtin jump (no SEH walk) is enough.
typedef void* PlatformJumpBuffer[5];
#define PLATFORM_TRAP_SET(buf) __builtin_setjmp(buf)
#define PLATFORM_TRAP_JUMP(buf) __builtin_longjmp(buf, 1)
