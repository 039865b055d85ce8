#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sql_connection.h"

namespace ardenkeep::fakes {

// A SqlConnection that records every statement and answers from a script. Rules are tried in
// the order they were added; a rule limited by Times() stops answering once used up. Unmatched
// queries return an empty result set without columns; unmatched statements affect 0 rows.
// The fake tracks the current database the way the server would: the connect's database, then
// every "use x" / "use [x]".
class ScriptedSql : public SqlConnection {
 public:
  struct Answer {
    enum class Kind { kRows, kCount, kError, kNoResultSet } kind = Kind::kCount;
    SqlResult result;
    int64_t count = 0;
    std::string error;
  };
  static Answer Rows(std::vector<std::string> columns,
                     std::vector<std::vector<std::optional<std::string>>> rows);
  static Answer Value(const std::string& column, const std::string& value);  // one row, one col
  static Answer Count(int64_t n);
  static Answer Error(std::string message);
  static Answer NoResultSet();

  struct Rule {
    bool prefix = false;
    std::string text;
    Answer answer;
    int remaining = -1;  // -1: unlimited
    // Runs whenever the rule answers, before the answer is given: what the server does besides
    // answering (the file a backup leaves behind, say).
    std::function<void()> effect = nullptr;
  };
  // Answers statements equal to `sql`.
  Rule& OnExact(const std::string& sql, Answer answer);
  // Answers statements that begin with `prefix`.
  Rule& OnPrefix(const std::string& prefix, Answer answer);

  struct Executed {
    Executed(std::string sql_text, std::string current_database,
             StatementTimeLimit time_limit = StatementTimeLimit::zero())
        : sql(std::move(sql_text)), database(std::move(current_database)), limit(time_limit) {}
    std::string sql;           // the statement, or "<open>" / "<close>"
    std::string database;      // the current database when it ran
    StatementTimeLimit limit;  // what the caller allowed it; zero: no limit
  };
  std::vector<Executed> log;
  // Only the statements, without open/close markers.
  std::vector<std::string> Statements() const;
  // The statements run with the given time limit.
  std::vector<std::string> StatementsLimitedTo(StatementTimeLimit limit) const;

  bool fail_open = false;  // Open raises
  std::vector<SqlConnectParams> opens;
  std::string current_database;

  void Open(const SqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override { return connected_; }
  SqlResult Query(const std::string& sql, StatementTimeLimit limit) override;
  int64_t Execute(const std::string& sql, StatementTimeLimit limit) override;

 private:
  const Answer* Match(const std::string& sql);
  void Record(const std::string& sql, StatementTimeLimit limit);

  std::vector<Rule> rules_;
  bool connected_ = false;
};

}  // namespace ardenkeep::fakes
