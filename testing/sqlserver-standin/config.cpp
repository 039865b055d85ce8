#include "config.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sql_lexer.h"

namespace ardenkeep::standin {

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[i + 1];
      if (c == 'n') {
        out += '\n';
        ++i;
        continue;
      }
      if (c == 't') {
        out += '\t';
        ++i;
        continue;
      }
      if (c == '\\') {
        out += '\\';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ParseBool(const std::string& v, bool& out) {
  const std::string u = Upper(v);
  if (u == "1" || u == "YES" || u == "TRUE" || u == "ON") {
    out = true;
    return true;
  }
  if (u == "0" || u == "NO" || u == "FALSE" || u == "OFF") {
    out = false;
    return true;
  }
  return false;
}

bool ParseInt(const std::string& v, int& out) {
  try {
    size_t used = 0;
    out = std::stoi(v, &used);
    return used == v.size();
  } catch (...) {
    return false;
  }
}

std::vector<std::string> SplitList(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : v) {
    if (c == ',' || c == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// One part: "row VALUE" | "row NULL" | "empty" | "result COLUMN VALUE" | "count N" |
// "print TEXT" | "error NUMBER TEXT".
bool ParseAnswerPart(const std::string& v, AnswerPart& part) {
  const std::string t = Trim(v);
  const size_t sp = t.find(' ');
  const std::string head = Upper(t.substr(0, sp));
  const std::string rest = sp == std::string::npos ? "" : Trim(t.substr(sp + 1));
  const size_t sp2 = rest.find(' ');
  const std::string first = rest.substr(0, sp2);
  const std::string tail = sp2 == std::string::npos ? "" : Trim(rest.substr(sp2 + 1));
  const auto set_value = [&](const std::string& value) {
    part.value_null = Upper(value) == "NULL";
    part.value = part.value_null ? "" : value;
  };
  if (head == "ROW") {
    part.kind = AnswerPart::Kind::kResult;
    set_value(rest);
    return true;
  }
  if (head == "EMPTY" && rest.empty()) {
    part.kind = AnswerPart::Kind::kResult;
    part.has_row = false;
    return true;
  }
  if (head == "RESULT" && !first.empty()) {
    part.kind = AnswerPart::Kind::kResult;
    part.column = first;
    set_value(tail);
    return true;
  }
  if (head == "COUNT") {
    part.kind = AnswerPart::Kind::kCount;
    return ParseInt(rest, part.number) && part.number >= 0;
  }
  if (head == "PRINT") {
    part.kind = AnswerPart::Kind::kPrint;
    part.value = rest;
    return true;
  }
  if (head == "ERROR") {
    part.kind = AnswerPart::Kind::kError;
    if (!ParseInt(first, part.number)) return false;
    part.value = tail.empty() ? "Procedure failed." : tail;
    return true;
  }
  return false;
}

// "none", or parts separated by ";" in the order the procedure sends them.
bool ParseAnswer(const std::string& v, ProcedureAnswer& a) {
  a.parts.clear();
  if (Upper(Trim(v)) == "NONE") return true;
  std::istringstream pieces(v);
  for (std::string piece; std::getline(pieces, piece, ';');) {
    AnswerPart part;
    if (!ParseAnswerPart(piece, part)) return false;
    a.parts.push_back(part);
  }
  return !a.parts.empty();
}

bool EqualsCi(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

}  // namespace

int Config::Major() const {
  int major = 0;
  std::sscanf(product_version.c_str(), "%d", &major);
  return major;
}

int Config::Minor() const {
  int major = 0, minor = 0;
  std::sscanf(product_version.c_str(), "%d.%d", &major, &minor);
  return minor;
}

uint32_t Config::TdsVersion() const {
  const int major = Major();
  if (major < 9) return kTds71;  // 2000
  if (major == 9) return kTds72;
  if (major == 10) return Minor() >= 50 ? kTds73B : kTds73A;
  return kTds74;
}

bool Config::CompressionSupported() const {
  if (compression == "yes") return true;
  if (compression == "no") return false;
  const int major = Major();
  const int minor = Minor();
  if (engine_edition == 3) return major >= 10;
  if (engine_edition == 2) return major > 10 || (major == 10 && minor >= 50);
  return false;
}

std::string Config::EditionName() const {
  if (!edition.empty()) return edition;
  switch (engine_edition) {
    case 1:
      return "Personal Edition (64-bit)";
    case 2:
      return "Standard Edition (64-bit)";
    case 3:
      return "Enterprise Edition (64-bit)";
    case 4:
      return "Express Edition (64-bit)";
    case 5:
      return "SQL Azure";
    default:
      return "Edition " + std::to_string(engine_edition);
  }
}

std::vector<ProcedureConfig> KeyPartProcedures(const ProcedureAnswer& answer) {
  std::vector<ProcedureConfig> out;
  for (const char* name : {"SH_KeyInit", "SH_T0120KeyRebuild", "SH_T0120BKeyRebuild",
                           "SH_T0120CKeyRebuild", "SH_T0120EKeyRebuild", "SH_T0122KeyRebuild",
                           "SH_T0122MKeyRebuild", "SH_T0123KeyRebuild", "SH_T0124KeyRebuild"}) {
    ProcedureConfig p;
    p.name = name;
    p.params = std::string(name) == "SH_T0120EKeyRebuild" ? 2 : 1;
    p.answer = answer;
    out.push_back(p);
  }
  return out;
}

Config DefaultConfig() {
  Config c;
  c.version_banner =
      "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tSep 24 2019 13:48:23 \n\t"
      "Copyright (C) 2019 Microsoft Corporation\n\tEnterprise Edition (64-bit) on Linux "
      "(Debian GNU/Linux 12 (bookworm)) <X64>";
  DatabaseConfig db;
  db.name = "StockHollow";
  db.tables = {"T0101"};
  c.databases.push_back(db);
  return c;
}

bool ParseConfig(const std::string& text, Config& out, std::string* error) {
  Config c = DefaultConfig();
  c.databases.clear();
  bool banner_set = false;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  enum class Section { kNone, kServer, kFaults, kDatabase, kProcedure } section = Section::kNone;
  DatabaseConfig* db = nullptr;
  ProcedureConfig* proc = nullptr;
  std::vector<std::pair<std::string, ProcedureConfig>> procs;  // database, procedure
  const auto fail = [&](const std::string& m) {
    if (error) *error = "config line " + std::to_string(number) + ": " + m;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']') return fail("unterminated section header");
      const std::string inner = Trim(t.substr(1, t.size() - 2));
      std::istringstream words(inner);
      std::string kind;
      words >> kind;
      std::vector<std::string> args;
      for (std::string w; words >> w;) args.push_back(w);
      const std::string k = Upper(kind);
      if (k == "SERVER" && args.empty()) {
        section = Section::kServer;
      } else if (k == "FAULTS" && args.empty()) {
        section = Section::kFaults;
      } else if (k == "DATABASE" && args.size() == 1) {
        for (const auto& existing : c.databases)
          if (EqualsCi(existing.name, args[0])) return fail("database listed twice: " + args[0]);
        DatabaseConfig d;
        d.name = args[0];
        d.tables.clear();
        c.databases.push_back(d);
        db = &c.databases.back();
        section = Section::kDatabase;
      } else if (k == "PROCEDURE" && args.size() == 2) {
        ProcedureConfig p;
        p.name = args[1];
        procs.emplace_back(args[0], p);
        proc = &procs.back().second;
        section = Section::kProcedure;
      } else {
        return fail("unknown section [" + inner + "]");
      }
      continue;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    const std::string key = Trim(t.substr(0, eq));
    const std::string kl = Upper(key);
    const std::string value = Trim(t.substr(eq + 1));
    int n = 0;
    bool b = false;
    switch (section) {
      case Section::kNone:
        return fail("key outside a section: " + key);
      case Section::kServer:
        if (kl == "LOGIN") {
          c.login = value;
        } else if (kl == "PASSWORD") {
          c.password = value;
        } else if (kl == "PRODUCT_VERSION") {
          c.product_version = value;
        } else if (kl == "VERSION_BANNER") {
          c.version_banner = Unescape(value);
          banner_set = true;
        } else if (kl == "ENGINE_EDITION") {
          if (!ParseInt(value, c.engine_edition)) return fail("engine_edition needs a number");
        } else if (kl == "EDITION") {
          c.edition = value;
        } else if (kl == "COMPRESSION") {
          if (value != "auto" && value != "yes" && value != "no")
            return fail("compression is auto, yes or no");
          c.compression = value;
        } else if (kl == "SERVER_NAME") {
          c.server_name = value;
        } else if (kl == "DEFAULT_DATABASE") {
          c.default_database = value;
        } else if (kl == "INSTANCE_NAME") {
          c.instance_name = value;
        } else if (kl == "COLLATION") {
          const auto id = FindCollation(value);
          if (!id) return fail("collation is one of " + CollationNames());
          c.collation = *id;
        } else if (kl == "CLOCK_FILE") {
          c.clock_file = value;
        } else if (kl.size() == 7 && kl.starts_with("DRIVE_") && std::isalpha(kl[6]) &&
                   !value.empty()) {
          c.drives[kl[6]] = value;
        } else {
          return fail("unknown key in [server]: " + key);
        }
        break;
      case Section::kFaults:
        if (kl == "BACKUP_FAIL_PARTIAL") {
          if (!ParseInt(value, c.faults.backup_fail_partial) || c.faults.backup_fail_partial < 0)
            return fail("backup_fail_partial needs a count");
        } else if (kl == "DAMAGE_BACKUPS") {
          if (!value.empty() && value != "truncate" && value != "flip")
            return fail("damage_backups is truncate or flip");
          c.faults.damage_backups = value;
        } else if (kl == "DAMAGE_RESTORED") {
          c.faults.damage_restored = value;
        } else if (kl == "REFUSE_LOGINS") {
          if (!ParseBool(value, c.faults.refuse_logins)) return fail("refuse_logins is yes or no");
        } else if (kl == "DROP_AFTER_STATEMENTS") {
          if (!ParseInt(value, c.faults.drop_after_statements)) return fail("needs a number");
        } else if (kl == "DELAY_MS") {
          if (!ParseInt(value, c.faults.delay_ms)) return fail("needs a number");
        } else if (kl == "ROW_DELAY_MS") {
          if (!ParseInt(value, c.faults.row_delay_ms)) return fail("needs a number");
        } else if (kl == "HOLD_STATEMENT") {
          c.faults.hold_statement = value;
        } else if (kl == "FAIL_STATEMENT") {
          c.faults.fail_statement = value;
        } else {
          return fail("unknown key in [faults]: " + key);
        }
        break;
      case Section::kDatabase:
        if (kl == "TABLES") {
          for (const auto& name : SplitList(value)) {
            const std::string u = Upper(name);
            if (u != "T0101" && u != "T0500" && u != "T0501" && u != "SETUP" && u != "T0245" &&
                u != "T0246")
              return fail("no built-in seed table " + name);
            db->tables.push_back(u == "SETUP" ? "SETUP" : u);
          }
        } else if (kl == "CUSTOMER_CODE") {
          db->customer_code = value;
        } else if (kl == "STEM07") {
          db->stem07 = value;
        } else if (kl == "LOG_FILES") {
          if (!ParseInt(value, n) || n < 0) return fail("log_files needs a number");
          db->log_files = n;
        } else if (kl == "LOG_FILE_NAMES") {
          db->log_file_names = SplitList(value);
          db->log_files = static_cast<int>(db->log_file_names.size());
        } else if (kl == "RECOVERY") {
          const std::string u = Upper(value);
          if (u != "FULL" && u != "SIMPLE" && u != "BULK_LOGGED")
            return fail("recovery is FULL, SIMPLE or BULK_LOGGED");
          db->recovery = u;
        } else if (kl == "COLLATION") {
          db->collation = FindCollation(value);
          if (!db->collation) return fail("collation is one of " + CollationNames());
        } else if (kl == "SQL") {
          db->sql.push_back(value);
        } else if (kl == "KEYPART_PROCEDURES") {
          ProcedureAnswer a;
          if (!ParseAnswer(value, a)) return fail("bad answer: " + value);
          for (auto& p : KeyPartProcedures(a)) db->procedures.push_back(p);
        } else {
          return fail("unknown key in [database]: " + key);
        }
        break;
      case Section::kProcedure:
        if (kl == "PARAMS") {
          if (!ParseInt(value, proc->params)) return fail("params needs a number");
        } else if (kl == "ANSWER") {
          if (!ParseAnswer(value, proc->answer)) return fail("bad answer: " + value);
        } else if (kl.rfind("ANSWER ", 0) == 0) {
          ProcedureAnswer a;
          if (!ParseAnswer(value, a)) return fail("bad answer: " + value);
          proc->by_argument[Trim(key.substr(7))] = a;
        } else {
          return fail("unknown key in [procedure]: " + key);
        }
        break;
    }
    (void)b;
  }
  for (auto& [dbname, p] : procs) {
    DatabaseConfig* target = nullptr;
    for (auto& d : c.databases)
      if (EqualsCi(d.name, dbname)) target = &d;
    if (!target) {
      if (error) *error = "procedure " + p.name + " names an unknown database " + dbname;
      return false;
    }
    bool replaced = false;
    for (auto& existing : target->procedures) {
      if (EqualsCi(existing.name, p.name)) {
        if (p.params < 0) p.params = existing.params;
        existing = p;
        replaced = true;
      }
    }
    if (!replaced) target->procedures.push_back(p);
  }
  if (!banner_set) {
    // Keep the banner's version consistent with a configured product version.
    const Config d = DefaultConfig();
    if (c.product_version != d.product_version) {
      std::string year = "2019";
      const int major = c.Major();
      const int minor = c.Minor();
      if (major == 8) year = "2000";
      if (major == 9) year = "2005";
      if (major == 10) year = minor >= 50 ? "2008 R2" : "2008";
      if (major == 11) year = "2012";
      if (major == 12) year = "2014";
      if (major == 13) year = "2016";
      if (major == 14) year = "2017";
      if (major == 16) year = "2022";
      // SQL Server 2000 wrote two blanks before its year.
      c.version_banner = std::string("Microsoft SQL Server ") + (major == 8 ? " " : "") + year +
                         " - " + c.product_version +
                         " (X64) \n\tCopyright (c) Microsoft Corporation\n\t" + c.EditionName() +
                         " on Linux <X64>";
    }
  }
  out = c;
  return true;
}

bool LoadConfig(const std::string& path, Config& out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read config file " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseConfig(ss.str(), out, error);
}

}  // namespace ardenkeep::standin
