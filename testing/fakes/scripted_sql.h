#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sql_connection.h"
#include "testing/fakes/capability_queries.h"

namespace ardenkeep::fakes {

// A SqlConnection that records every statement and answers from a script. Rules are tried in
// the order they were added; a rule limited by `remaining` stops answering once used up.
// A statement no rule answers fails the test, so a test states every statement it expects the
// server to see; a lax fake instead answers it as the server would answer a statement with
// nothing to say: queries with an empty result set without columns, statements with 0 rows.
// The fake tracks the current database the way the server would: the connect's database, then
// every "use x" / "use [x]".
class ScriptedSql : public SqlConnection {
 public:
  enum class Unscripted {
    kFail,    // ADD_FAILURE naming the statement, then answer as kAnswer does
    kAnswer,  // lax: empty result set, 0 rows
  };
  explicit ScriptedSql(Unscripted unscripted = Unscripted::kFail) : unscripted_(unscripted) {}

  struct Answer {
    enum class Kind { kRows, kCount, kError, kNoResultSet } kind = Kind::kCount;
    SqlResult result;
    int64_t count = 0;
    std::string error;
    // The informational messages ExecuteReporting hands on, before the answer (an error
    // included, as a server sends a failing restore's progress before its error).
    std::vector<SqlMessage> messages;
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
    int remaining = -1;      // -1: unlimited
    bool otherwise = false;  // tried only after every other rule
    // Runs whenever the rule answers, before the answer is given: what the server does besides
    // answering (the file a backup leaves behind, say).
    std::function<void()> effect = nullptr;
  };
  // Answers statements equal to `sql`.
  Rule& OnExact(const std::string& sql, Answer answer);
  // Answers statements that begin with `prefix`.
  Rule& OnPrefix(const std::string& prefix, Answer answer);
  // Answers statements that begin with `prefix` and that no OnExact or OnPrefix rule answers,
  // whenever either was added: for the statements a fixture expects in every test (the writes
  // whose only answer is a row count), so that each test's own rules still come first.
  Rule& OnPrefixOtherwise(const std::string& prefix, Answer answer);
  // A server that accepts connects: answers the capability queries with this edition and
  // version (EngineEdition: 2 Standard, 3 Enterprise, 4 Express).
  void ScriptConnect(int edition, int major, int minor = 0);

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
  int64_t ExecuteReporting(const std::string& sql, StatementTimeLimit limit,
                           const SqlMessageHandler& on_message) override;

 private:
  const Answer* Match(const std::string& sql);
  void Unmatched(const std::string& sql) const;
  void Record(const std::string& sql, StatementTimeLimit limit);

  Unscripted unscripted_;
  std::vector<Rule> rules_;
  bool connected_ = false;
};

}  // namespace ardenkeep::fakes
