// How the KeyPart stages judge a key procedure's answer when it is shaped like a real
// procedure's: row counts of its own statements before the result set, PRINT messages, several
// result sets, an error raised after the result set. The answer is the first result set that
// has columns; an error raised anywhere in the procedure ends the run through its exception
// path. Run as the real binary against the stand-in, whose procedures send those shapes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/host_info.h"
#include "testing/e2e/e2e_harness.h"
#include "testing/monitor-standin/monitor_standin_process.h"
#include "testing/sqlserver-standin/standin_process.h"

namespace ardenkeep {
namespace {

using e2e::EndToEnd;
using e2e::RunResult;
using standin::MonitorStandinProcess;
using standin::StandinProcess;

constexpr auto kNow = "2024-03-15 09:00";  // no backup is due at this hour

struct AnswerCase {
  std::string name;
  std::string procedure;  // the procedure whose answer is shaped
  std::string answer;     // in the stand-in's answer syntax
  std::string state;      // T0500.C001 after the run
  std::string outcome;    // T0500.C051 after the run
  std::string logged;     // a text the event log must hold (table or file)
  std::string report;     // the result code reported to the monitoring server
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const char* const kCompleted = "KeyPart정리 완료!!!";
const char* const kFailed = "KeyPart정리 Error!!!";
const char* const kBrokenOff = "KeyPart정리 Exception!!!";

class KeyPartAnswers : public EndToEnd, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  // Group DS with the initialisation (SH_KeyInit) and the T0120B step selected, requested.
  static std::string StandinConfig(const AnswerCase& c) {
    return std::string(standin::kStandinDefaultConfig) +
           "[database BRAXONVILLE01]\n"
           "tables = T0500, T0501, SETUP\n"
           "keypart_procedures = row 1\n"
           "sql = update T0500 set C001 = '3', C012 = '1', C031 = '1', C033 = '1'\n"
           "[procedure BRAXONVILLE01 " +
           c.procedure + "]\nanswer = " + c.answer + "\n";
  }

  bool Logged(const StandinProcess& sql, const std::string& text) const {
    if (LogFile().find(text) != std::string::npos) return true;
    const auto rows = sql.Query("StockHollow",
                                "select C004 from StockHollow.dbo.T0245 where C003 = "
                                "'BRAXONVILLE01'");
    for (const auto& row : rows.rows)
      if (!row.empty() && row[0] && row[0]->find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_P(KeyPartAnswers, TheStageJudgesTheFirstResultSetAndAnErrorEndsTheRun) {
  const AnswerCase& c = GetParam();
  StandinProcess sql(StandinConfig(c));
  MonitorStandinProcess monitor;
  Configure(sql.port(), {{"BKPath", home.File("backup")},
                         {"FullType", "3"},
                         {"FullTime", "23:00"},
                         {"VendorHost", monitor.http_host()},
                         {"MonitorPort", std::to_string(monitor.line_port())}});
  settings.Write("DBServer", "BackupDB2", "BRAXONVILLE01");

  const RunResult run = Run(kNow);
  EXPECT_EQ(sql.QueryScalar("BRAXONVILLE01", "select C001 from T0500"), c.state) << run.err;
  EXPECT_EQ(sql.QueryScalar("BRAXONVILLE01", "select C051 from T0500"), c.outcome);
  EXPECT_TRUE(Logged(sql, c.logged)) << LogFile();
  EXPECT_TRUE(monitor.WaitForRecord("LINE ATB||KX||TESTCUST||BRAXONVILLE01||" + c.report + "||" +
                                    GetComputerNameText() + "||ATB"))
      << ::testing::PrintToString(monitor.Records());
  // The procedure was called once: no retry hides a misjudged answer.
  size_t calls = 0;
  for (const auto& line : sql.trace_lines()) calls += line.starts_with("Exec " + c.procedure);
  EXPECT_EQ(calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ProcedureAnswerShapes, KeyPartAnswers,
    ::testing::Values(
        AnswerCase{"RowCountsBeforeTheResult", "SH_T0120BKeyRebuild", "count 3; count 0; row 1",
                   "1", kCompleted, kCompleted, "011"},
        AnswerCase{"PrintBeforeTheResult", "SH_T0120BKeyRebuild",
                   "print 키 재구성 시작; row 1; print done", "1", kCompleted, kCompleted, "011"},
        AnswerCase{"SecondResultSetIsNotTheAnswer", "SH_T0120BKeyRebuild", "row 1; row 0", "1",
                   kCompleted, kCompleted, "011"},
        AnswerCase{"FirstResultSetSaysNo", "SH_T0120BKeyRebuild", "count 2; row 0; row 1", "0",
                   kFailed, "T0120B 자료정리 Fail!!!", "010"},
        AnswerCase{"FirstResultSetHasNoRow", "SH_T0120BKeyRebuild", "empty; row 1", "0", kFailed,
                   "T0120B 자료정리 Fail!!!", "010"},
        AnswerCase{"InitialisationTakesAnEmptyFirstResultSet", "SH_KeyInit",
                   "count 5; empty; row 0", "1", kCompleted, kCompleted, "011"},
        AnswerCase{"ErrorAfterTheResultSet", "SH_T0120BKeyRebuild",
                   "row 1; error 50000 Key rebuild of T0120B failed", "0", kBrokenOff,
                   "Key rebuild of T0120B failed", "010"},
        AnswerCase{"ErrorBeforeTheResultSet", "SH_T0120BKeyRebuild",
                   "print starting; error 2627 Violation of PRIMARY KEY constraint; row 1", "0",
                   kBrokenOff, "Violation of PRIMARY KEY constraint", "010"},
        AnswerCase{"OnlyRowCounts", "SH_T0120BKeyRebuild", "count 4", "0", kBrokenOff,
                   "KeyPart 정리 Exception: ", "010"},
        AnswerCase{"ResultWithoutC001", "SH_T0120BKeyRebuild", "result Answer 1", "0", kBrokenOff,
                   "KeyPart 정리 Exception: ", "010"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ardenkeep
