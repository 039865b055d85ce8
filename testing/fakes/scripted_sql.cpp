/*
 * Implements the scripted SQL fake: factory helpers build answers, the On methods append rules,
 * and each Query or Execute first records the statement with the current database and time limit,
 * then looks for a rule, then turns its answer into rows, a count or an exception. Open must come
 * first, since recording throws on a closed connection. Open and Close leave marker entries in the
 * same log, which Statements and StatementsLimitedTo filter out.
 */
#include "testing/fakes/scripted_sql.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/text.h"

namespace ardenkeep::fakes {

ScriptedSql::Answer ScriptedSql::Rows(std::vector<std::string> columns,
                                      std::vector<std::vector<std::optional<std::string>>> rows) {
  Answer a;
  a.kind = Answer::Kind::kRows;
  a.result.columns = std::move(columns);
  a.result.rows = std::move(rows);
  return a;
}

// One column named by column and one row holding value, so a single-cell query such as a version
// check gets exactly that text.
ScriptedSql::Answer ScriptedSql::Value(const std::string& column, const std::string& value) {
  return Rows({column}, {{value}});
}

// Query turns a count answer into an empty result; only Execute and ExecuteReporting hand the
// number back.
ScriptedSql::Answer ScriptedSql::Count(int64_t n) {
  Answer a;
  a.kind = Answer::Kind::kCount;
  a.count = n;
  return a;
}

ScriptedSql::Answer ScriptedSql::Error(std::string message) {
  Answer a;
  a.kind = Answer::Kind::kError;
  a.error = std::move(message);
  return a;
}

// Query throws on this kind, whereas an unmatched statement gets an empty result; Execute returns
// 0 for it.
ScriptedSql::Answer ScriptedSql::NoResultSet() {
  Answer a;
  a.kind = Answer::Kind::kNoResultSet;
  return a;
}

// Set remaining or effect through the returned reference before adding another rule, since a later
// push_back may move the elements of rules_.
ScriptedSql::Rule& ScriptedSql::OnExact(const std::string& sql, Answer answer) {
  rules_.push_back(Rule{false, sql, std::move(answer)});
  return rules_.back();
}

ScriptedSql::Rule& ScriptedSql::OnPrefix(const std::string& prefix, Answer answer) {
  rules_.push_back(Rule{true, prefix, std::move(answer)});
  return rules_.back();
}

ScriptedSql::Rule& ScriptedSql::OnPrefixOtherwise(const std::string& prefix, Answer answer) {
  Rule& rule = OnPrefix(prefix, std::move(answer));
  rule.otherwise = true;
  return rule;
}

// Each capability query gets one exact rule whose single cell holds the number as text, so
// ScriptConnect(3, 15) answers "15", "0" and "3".
void ScriptedSql::ScriptConnect(int edition, int major, int minor) {
  OnExact(kMajorVersionQuery, Value("", std::to_string(major)));
  OnExact(kMinorVersionQuery, Value("", std::to_string(minor)));
  OnExact(kEditionQuery, Value("", std::to_string(edition)));
}

// Keeps the order in which statements ran, across databases.
std::vector<std::string> ScriptedSql::Statements() const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.sql != "<open>" && e.sql != "<close>") out.push_back(e.sql);
  return out;
}

std::vector<std::string> ScriptedSql::StatementsLimitedTo(StatementTimeLimit limit) const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.sql != "<open>" && e.sql != "<close>" && e.limit == limit) out.push_back(e.sql);
  return out;
}

void ScriptedSql::Open(const SqlConnectParams& params) {
  opens.push_back(params);
  if (fail_open) throw ArdenkeepError("Unable to connect: server is unavailable");
  connected_ = true;
  current_database = params.Database;
  log.push_back({"<open>", current_database});
}

void ScriptedSql::Close() {
  if (!connected_) return;
  connected_ = false;
  log.push_back({"<close>", current_database});
}

// Two passes: first every ordinary rule in insertion order, then the otherwise rules, so an
// OnPrefixOtherwise added before an OnExact still loses to it. A rule at remaining 0 is skipped;
// -1 never counts down, so it answers without end. The effect runs before the answer is returned.
const ScriptedSql::Answer* ScriptedSql::Match(const std::string& sql) {
  for (const bool otherwise : {false, true}) {
    for (auto& rule : rules_) {
      if (rule.otherwise != otherwise || rule.remaining == 0) continue;
      const bool hit = rule.prefix ? sql.starts_with(rule.text) : sql == rule.text;
      if (!hit) continue;
      if (rule.remaining > 0) --rule.remaining;
      if (rule.effect) rule.effect();
      return &rule.answer;
    }
  }
  return nullptr;
}

void ScriptedSql::Unmatched(const std::string& sql) const {
  if (unscripted_ == Unscripted::kFail) ADD_FAILURE() << "statement nobody scripted: " << sql;
}

// Called before Match, so the log holds every statement run while connected, including ones no
// rule answers.
void ScriptedSql::Record(const std::string& sql, StatementTimeLimit limit) {
  if (!connected_) throw ArdenkeepError("Connection is closed");
  log.push_back({sql, current_database, limit});
  // "use x" / "use [x]" changes the current database, as on the server.
  if (sql.size() > 4 && EqualsIgnoreAsciiCase(sql.substr(0, 4), "use ")) {
    std::string name = TrimControls(sql.substr(4));
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      std::string unbracketed;
      // Drops the outer brackets and collapses each doubled "]": "[a]]b]" gives "a]b", since on i
      // = 2 the "]" is kept and i skips the second one.
      for (size_t i = 1; i + 1 < name.size(); ++i) {
        unbracketed += name[i];
        if (name[i] == ']') ++i;  // "]]" stands for one "]"
      }
      name = unbracketed;
    }
    current_database = name;
  }
}

SqlResult ScriptedSql::Query(const std::string& sql, StatementTimeLimit limit) {
  Record(sql, limit);
  const Answer* a = Match(sql);
  if (a == nullptr) {
    Unmatched(sql);
    return {};
  }
  // An error answer throws its message; a NoResultSet answer leaves the switch and reaches the
  // generic throw below.
  switch (a->kind) {
    case Answer::Kind::kRows:
      return a->result;
    case Answer::Kind::kCount:
      return {};
    case Answer::Kind::kError:
      throw ArdenkeepError(a->error);
    case Answer::Kind::kNoResultSet:
      break;
  }
  throw ArdenkeepError("Statement returned no result set");
}

int64_t ScriptedSql::Execute(const std::string& sql, StatementTimeLimit limit) {
  return ExecuteReporting(sql, limit, nullptr);
}

int64_t ScriptedSql::ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                                      const SqlMessageHandler& on_message) {
  Record(sql, limit);
  const Answer* a = Match(sql);
  if (a == nullptr) {
    Unmatched(sql);
    return 0;
  }
  // Execute passes no handler, so the scripted messages reach only ExecuteReporting callers.
  if (on_message)
    for (const SqlMessage& message : a->messages) on_message(message);
  if (a->kind == Answer::Kind::kError) throw ArdenkeepError(a->error);
  // Rows and NoResultSet answers both count as 0 here, unlike in Query.
  return a->kind == Answer::Kind::kCount ? a->count : 0;
}

}  // namespace ardenkeep::fakes
