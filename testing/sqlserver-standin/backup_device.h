#pragma once

// What BACKUP and RESTORE share: where a DISK = '...' device lives, reading its sets, and the
// server's way of failing a backup or restore statement.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backup_format.h"
#include "engine.h"

namespace ardenkeep::standin {

// Log sequence numbers look like a server's (a virtual log file number, then the block and
// record in it): each backup advances the database's log position by a few records.
inline constexpr uint64_t kLsnBase = 34000000000000000ull;
inline constexpr uint64_t kLsnStep = 100000ull;

// Error `number`, then 3013 "<verb> is terminating abnormally.", as a server ends a failed
// backup or restore.
[[noreturn]] void Fail(Reply& out, int number, const std::string& message, const std::string& verb);
// SQL Server's 3201 text for an operating system error met opening a device.
std::string CannotOpen(const std::string& path, int os_error);
// A '...' text of the statement as the server reads it (through the current code page).
std::string LiteralText(Engine& e, const SessionState& s, const std::string& text, bool unicode);
// A path on a drive the configuration maps, as a path of this machine.
std::string OnMappedDrive(const Config& cfg, const std::string& path);
// The file a DISK = '...' names; 3201 when its folder is missing.
std::filesystem::path BackupDevice(Engine& e, const std::string& path, const std::string& verb,
                                   Reply& out);
// 3201 when the device a RESTORE reads is missing or cannot be read.
void CheckReadable(const std::filesystem::path& device, const std::string& path,
                   const std::string& verb, Reply& out);
// The bytes of a device a RESTORE reads; 3201 when it is missing or cannot be read.
std::string ReadDevice(const std::filesystem::path& device, const std::string& path,
                       const std::string& verb, Reply& out);
// A whole set whose checksum does not match. Taken WITH CHECKSUM, the server finds the page
// (3183; 3189 when the damage is elsewhere); without page checksums it cannot tell what is
// damaged, so this returns and the caller decides.
// 3169 for a set written by a server of a later version than the one configured.
void FailIfNewer(const Engine& e, const BackupSet& set, const std::string& verb, Reply& out);
void FailOnDamagedSet(std::string_view bytes, const BackupSet& set, const std::string& database,
                      const std::string& verb, Reply& out);
[[noreturn]] void NotAMediaFamily(const std::string& path, const std::string& verb, Reply& out);

}  // namespace ardenkeep::standin
