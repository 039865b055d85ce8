#pragma once

// The stand-in's configuration: an INI file (see README.md). Without one, DefaultConfig().

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "collation.h"

namespace ardenkeep::standin {

// TDS versions as LOGIN7 asks for them and LOGINACK answers (7.3A: 2008, 7.3B: 2008 R2).
constexpr uint32_t kTds71 = 0x71000001;
constexpr uint32_t kTds72 = 0x72090002;
constexpr uint32_t kTds73A = 0x730A0003;
constexpr uint32_t kTds73B = 0x730B0003;
constexpr uint32_t kTds74 = 0x74000004;

// One piece of what a procedure sends back, in the order it sends it.
struct AnswerPart {
  enum class Kind {
    kResult,  // a result set of one column: one row (value, or NULL) or none
    kCount,   // a row count from the procedure's own INSERT/UPDATE/DELETE (DONEINPROC)
    kPrint,   // a PRINT message
    kError,   // an error raised inside the procedure; the procedure goes on
  } kind = Kind::kResult;
  std::string column = "C001";
  bool has_row = true;
  std::string value = "1";  // the row's value; the PRINT text; the error text
  bool value_null = false;
  int number = 0;  // the row count; the error number
};

// A procedure's answer: its parts in order; none at all is a procedure that sends no result.
struct ProcedureAnswer {
  std::vector<AnswerPart> parts = {AnswerPart{}};
};

struct ProcedureConfig {
  std::string name;
  int params = -1;  // expected argument count; -1 accepts any
  ProcedureAnswer answer;
  std::map<std::string, ProcedureAnswer> by_argument;  // keyed by the first argument's text
};

struct DatabaseConfig {
  std::string name;
  std::vector<std::string> tables;  // built-in seed tables: T0101 T0500 T0501 SETUP T0245 T0246
  std::string customer_code = "TESTCUST";  // the T0101 row with C000 '*'; empty: no row
  std::string stem07 = "1";                // SETUP row STEM/07 C004; "none": no row
  int log_files = 1;
  std::vector<std::string> log_file_names;  // default: <db>_log, <db>_log2, ...
  std::string recovery = "FULL";
  std::optional<CollationId> collation;  // at creation; none: the server's
  std::vector<std::string> sql;          // batches run once when the database is created
  std::vector<ProcedureConfig> procedures;
};

struct FaultConfig {
  int backup_fail_partial = 0;  // the first N BACKUP DATABASE statements leave part of the file
  // "truncate" or "flip": every BACKUP DATABASE succeeds and then loses the end of its set, or
  // has one byte of its database copy changed. Empty: off.
  std::string damage_backups;
  // A database whose name matches this pattern (`*`, `?`; case ignored) has pages of its tables
  // spoiled whenever a RESTORE DATABASE writes it: the restore succeeds, DBCC CHECKDB finds
  // consistency errors. Empty: off.
  std::string damage_restored;
  bool refuse_logins = false;
  int drop_after_statements = 0;  // 0: never; N: the batch after the N-th is not answered
  int delay_ms = 0;               // each batch is answered after this delay
  int row_delay_ms = 0;           // each result row is sent after this delay
  // A batch containing this text (ASCII case ignored) is never answered: the session waits
  // for an ATTENTION or the client leaving. Empty: none.
  std::string hold_statement;
  // A batch containing this text (ASCII case ignored) runs nothing and fails with 1222 "Lock
  // request time out period exceeded.", as one meeting another session's lock under a lock
  // time-out does. Empty: none.
  std::string fail_statement;
};

struct Config {
  std::string login = "sa";
  std::string password = "standin";
  std::string product_version = "15.0.2000.5";
  std::string version_banner;  // @@VERSION
  int engine_edition = 3;
  std::string edition;  // "Enterprise Edition (64-bit)"; by default from engine_edition
  std::string compression = "auto";  // auto | yes | no
  std::string server_name = "STANDIN";
  std::string default_database = "master";
  std::string instance_name = "MSSQLSERVER";  // what the browser answer names
  // The server's collation: SERVERPROPERTY('Collation'), the system databases' and every
  // database's that names none.
  CollationId collation = CollationId::kKoreanWansung;
  // Windows drives as folders of this machine ([server] drive_Z = /): a Windows client on the
  // same machine (a Windows build under Wine) names its backup files "Z:\\...".
  std::map<char, std::string> drives;
  // A file holding the local time the server's clock reads ("yyyy-mm-dd hh:mm:ss"), running on
  // from when it was written; empty: the real clock. Tests that pretend days set it per day.
  std::string clock_file;
  FaultConfig faults;
  std::vector<DatabaseConfig> databases;

  int Major() const;
  int Minor() const;
  // The highest TDS version the configured release speaks, as its LOGINACK states it.
  uint32_t TdsVersion() const;
  bool CompressionSupported() const;
  std::string EditionName() const;
};

// The configuration without --config: login sa/standin, 15.0.2000.5 with a 2019 banner,
// edition 3, database StockHollow with T0101 ('*', 'TESTCUST'), no Pixelhold.
Config DefaultConfig();

// Parses the INI text over DefaultConfig()'s server values, with no databases unless the text
// names some ([database NAME]); false with a message on a malformed line or unknown key.
bool ParseConfig(const std::string& text, Config& out, std::string* error);
bool LoadConfig(const std::string& path, Config& out, std::string* error);

// The nine key procedures of the KeyPart stages with their argument counts.
std::vector<ProcedureConfig> KeyPartProcedures(const ProcedureAnswer& answer);

}  // namespace ardenkeep::standin
