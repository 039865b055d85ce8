#pragma once

// The real file system of the platform being built, by one name, for tests that run the logic
// against real files on both platforms. The program itself takes it from Platform.
#ifdef _WIN32
#include "platform/windows/windows_file_system.h"
namespace ardenkeep {
using NativeFileSystem = WindowsFileSystem;
}
#else
#include "platform/linux/posix_file_system.h"
namespace ardenkeep {
using NativeFileSystem = PosixFileSystem;
}
#endif
