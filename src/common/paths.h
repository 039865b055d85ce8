#pragma once

#include <string>

namespace ardenkeep {

// True for a path that names the same place whatever the current folder: on Linux one that
// begins with "/"; on Windows "X:\..." (or "X:/...") and "\\server\share\...". SQL Server
// resolves any other path against its own folder, not the service's.
bool IsAbsolutePath(const std::string& path);

// `path` taken relative to `folder` (absolute), with its "." steps left out; an absolute path
// comes back as it is. On Windows "\x" takes the drive (or share) of `folder`, and "D:x" is "x"
// in the root of D:, where a service's current folder on another drive is.
std::string AbsoluteAgainst(const std::string& folder, const std::string& path);

// `path` spelled with the platform's separator: on Windows each "/" becomes "\" (the system
// takes both, but a path shown or compared should have one form); elsewhere unchanged.
std::string InPlatformForm(const std::string& path);

// The root of the volume `path` lies on: on Windows "D:\" for "D:\Backup" (and "d:" alike) or
// "\\server\share\" for a share; on Linux "/" for an absolute path. Empty when it names none.
std::string VolumeRoot(const std::string& path);

// The part of `path` after its last separator (any of the platform's).
std::string FileNameOf(const std::string& path);

}  // namespace ardenkeep
