#include "bench/install_fixture.h"

#include <cstdio>
#include <stdexcept>

#include "common/text_codec.h"
#include "log/dates.h"

namespace ardenkeep::bench {
namespace {

const std::string kToday = "2024-03-15";

}  // namespace

bool WriteInstallSettings(SettingsFile& settings, const fakes::TempDir& home,
                          const std::string& backups, const std::string& vendor_host) {
  // Host and port joined by a comma, the form the ODBC connection takes.
  settings.Write("DBServer", "Name", "127.0.0.1," + std::to_string(SqlServer().port()));
  settings.Write("DBServer", "ID", "sa");
  settings.Write("DBServer", "Password", "standin");
  settings.Write("DBServer", "DBPath", home.File("data"));
  for (int i = 0; i < 6; ++i)
    settings.Write("DBServer", "BackupDB" + std::to_string(i + 1), kDatabases[i]);
  settings.Write("Ardenkeep", "BKPath", backups);
  settings.Write("Ardenkeep", "FullType", "2");
  // The weekdays are written as Korean day names: Friday full, Monday differential, Tuesday
  // KeyPart.
  settings.Write("Ardenkeep", "FullDay1", "금");
  settings.Write("Ardenkeep", "FullTime", "17:00");
  settings.Write("Ardenkeep", "IncType", "2");
  settings.Write("Ardenkeep", "IncBDay1", "월");
  settings.Write("Ardenkeep", "IncBTime", "17:00");
  settings.Write("Ardenkeep", "KeyWeek", "화");
  settings.Write("Ardenkeep", "Save", "4");
  settings.Write("Ardenkeep", "VendorHost", vendor_host);
  return true;
}

const char* const kDatabases[6] = {"StockHollow",  "Pixelhold",     "BRAXONVILLE01",
                                   "QUENDALIST01", "LedgerArchive", "Payroll"};

standin::StandinProcess& SqlServer() {
  static standin::StandinProcess server(
      "[database StockHollow]\n"
      "tables = T0101\n"
      "[database Pixelhold]\n"
      "[database BRAXONVILLE01]\n"
      "tables = T0500, T0501, SETUP\n"
      "keypart_procedures = row 1\n"
      "[database QUENDALIST01]\n"
      "tables = T0500, T0501, SETUP\n"
      "keypart_procedures = row 1\n"
      "[database LedgerArchive]\n"
      "[database Payroll]\n");
  return server;
}

void CountingConnection::Open(const SqlConnectParams& params) {
  ++logins;
  // Recorded before the real open, so a failing login still appears in the record.
  if (record != nullptr) record->push_back({RecordedCall::kOpen, "", params});
  inner_.Open(params);
}

void CountingConnection::Close() {
  // A close on a connection that is not open is not recorded, so a replay sends only closes that
  // ended a session.
  if (record != nullptr && inner_.Connected()) record->push_back({RecordedCall::kClose, "", {}});
  inner_.Close();
}

SqlResult CountingConnection::Query(const std::string& sql, StatementTimeLimit limit) {
  ++batches;
  if (record != nullptr) record->push_back({RecordedCall::kQuery, sql, {}});
  return inner_.Query(sql, limit);
}

int64_t CountingConnection::Execute(const std::string& sql, StatementTimeLimit limit) {
  ++batches;
  if (record != nullptr) record->push_back({RecordedCall::kExecute, sql, {}});
  return inner_.Execute(sql, limit);
}

void Replay(const std::vector<RecordedCall>& calls, SqlConnection& connection) {
  for (const auto& call : calls) {
    switch (call.kind) {
      case RecordedCall::kOpen:
        connection.Open(call.params);
        break;
      case RecordedCall::kClose:
        connection.Close();
        break;
      case RecordedCall::kQuery:
        // RecordedCall keeps no time limit, so every replayed statement runs under
        // kStatementTimeLimit.
        connection.Query(call.sql, kStatementTimeLimit);
        break;
      case RecordedCall::kExecute:
        connection.Execute(call.sql, kStatementTimeLimit);
        break;
    }
  }
}

std::string LogFileContent(int64_t lines, TrimDay trim_day) {
  const std::string trim = "[LogClear]\r\nDate=" + kToday + "\r\n";
  const std::string value = Utf8ToCp949("Ardenkeep : Database 접속실패!!!");
  // With kFirst the trim section precedes the log section, so appended lines land in the log
  // section.
  std::string out = trim_day == TrimDay::kFirst ? trim : "";
  out.reserve(static_cast<size_t>(lines) * 60 + 64);
  out += "[Ardenkeep Log]\r\n";
  // Spread evenly over the 14 days up to this morning, oldest first.
  const int64_t span_ms = 14LL * 86'400'000 + 10LL * 3'600'000;
  const LocalTime first{2024, 3, 1, 0, 0, 0, 0, 5};
  for (int64_t i = 0; i < lines; ++i)
    out += FormatLogKey(AddMilliseconds(first, i * span_ms / lines)) + "=" + value + "\r\n";
  if (trim_day == TrimDay::kLast) out += trim;
  return out;
}

void FillBackupFolder(const std::string& folder, int64_t files) {
  int64_t made = 0;
  const auto make = [&](const std::string& name) {
    // Once `files` names exist, further calls create nothing, so `files` below 180 cuts the month
    // short.
    if (made++ >= files) return;
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot create " + name);
    std::fclose(f);
  };
  char name[96];
  // Within the 30 days kept: nothing of the install's own is due for deletion.
  const LocalTime today{2024, 3, 15, 0, 0, 0, 0, 5};
  for (int day = 0; day < 30; ++day) {
    const LocalTime d = AddDays(today, -day);
    for (const char* db : kDatabases) {
      std::snprintf(name, sizeof name, "%s(%04d%02d%02d).%s", db, d.year, d.month, d.day,
                    d.weekday == 5 ? "ful" : "inc");
      make(name);
    }
  }
  for (int64_t i = 0; made < files; ++i) {
    // Days cycle over 3000 days back from today and the Retired number rises every 3000 names, so
    // no name repeats.
    const LocalTime d = AddDays(today, -static_cast<int>(i % 3000));
    std::snprintf(name, sizeof name, "Retired%03d(%04d%02d%02d).ful", static_cast<int>(i / 3000),
                  d.year, d.month, d.day);
    make(name);
  }
}

// Members initialise in declaration order, so `configured` writes the settings file before
// service_settings reads it.
Install::Install(const std::string& backup_folder)
    : configured(WriteInstallSettings(settings, home, backup_folder, "monitor.example")),
      monitor(values, service_settings, network, web),
      service(ServiceParts{service_settings, state, values, clock, settings, "", home.dir(), sql,
                           bookkeeping, log, monitor, keypart, scheduler, nullptr, nullptr}) {
  // The fake network resolves the monitoring host to loopback.
  network.addresses["monitor.example"] = "127.0.0.1";
  bool started = false;
  service.ServiceStart(started);
  if (!started) throw std::runtime_error("the service did not start");
}

}  // namespace ardenkeep::bench
