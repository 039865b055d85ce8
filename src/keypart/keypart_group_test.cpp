/*
 * Drives KeyPartGroup alone against a scripted SQL fake. It checks the exact statements sent,
 * which of them run without the time limit, what is logged and what is returned. GroupHarness
 * builds the chain from fake to group and answers every write with a zero row count and every
 * unscripted procedure with C001 = "1". Each test therefore scripts only the answer under test and
 * sets its selections in state. Sent() and Calls() cover only the statements issued by Run,
 * leaving out the harness's own use statement.
 */
#include "keypart/keypart_group.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "testing/fakes/recording_event_logger.h"
#include "testing/fakes/scripted_sql.h"
#include "testing/fakes/test_connection.h"

namespace ardenkeep {
namespace {

using fakes::RecordingEventLogger;
using fakes::ScriptedSql;
using Event = RecordingEventLogger::Event;

// A BRAXONVILLE name, so the T0122 steps run unless a test passes another database.
const std::string kDb = "BRAXONVILLE01";
// What the step-status reset renders to: C041-C049 set to '0', each followed by the separator the
// update builder emits.
const std::string kCleared =
    "C041 = '0' , C042 = '0' , C043 = '0' , C044 = '0' , C045 = '0' , C046 = '0' , C047 = '0' , "
    "C048 = '0' , C049 = '0' , ";

// Expected update prefix: the table is qualified with the bracketed database name.
std::string Update(const std::string& db, const std::string& sets) {
  return "update [" + db + "].dbo.T0500 set " + sets;
}

// A group stage on a connection that is already in the run's database, as the run leaves it.
struct GroupHarness {
  // Writes get a fallback answer so tests script only procedure answers; the use here mirrors what
  // the run has done before any group.
  explicit GroupHarness(std::string db_name = kDb) : db(std::move(db_name)) {
    fake.Open({"FreeTDS", "(Local)", "StockHollow", "sa", "pw"});
    for (const char* write : {"use [", "update [", "delete from ["})
      fake.OnPrefixOtherwise(write, ScriptedSql::Count(0));
    statements.Use(db);
  }
  // Procedures answer "1" unless a test scripted them before.
  bool Run(const std::string& code) {
    fake.OnPrefix("Exec ", ScriptedSql::Value("C001", "1"));
    // Taken after the setup statements, so Sent() starts with the group's own start update.
    first_statement = fake.Statements().size();
    return group.RunKeyPartGroup(code, db);
  }
  std::vector<std::string> Sent() const {
    const auto all = fake.Statements();
    // The cast turns the size_t index into the signed iterator offset.
    return {all.begin() + static_cast<long>(first_statement), all.end()};
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& s : Sent())
      if (s.starts_with("Exec ")) calls.push_back(s);
    return calls;
  }

  std::string db;
  ScriptedSql fake;
  ProcessValues values;
  Settings settings = fakes::TestSettings();
  ComSql sql{fake, values, settings};
  KeyPartStatements statements{sql};
  RecordingEventLogger events;
  tState state;
  std::string stem07 = "1";
  // Members are built in declaration order, so group comes last. It holds state and stem07 by
  // reference, which lets tests set selections and STEM-07 after construction.
  KeyPartGroup group{statements, events, state, stem07};
  size_t first_statement = 0;
};

// Selects initialisation and T0120B for HD. The initialisation runs once per sub-code and names
// KT, the last one, while the plain step gets the group code itself.
TEST(KeyPartGroup, HdWithInitAndT0120BSendsTheDocumentedSequence) {
  GroupHarness h;
  h.state.C031 = "1";
  h.state.C033 = "1";
  ASSERT_TRUE(h.Run("HD"));
  EXPECT_EQ(h.Sent(),
            (std::vector<std::string>{
                Update(kDb, "C021 = '2' , " + kCleared +
                                "C051 = 'KeyPart 정리 (HD)' , C052 = 0, C053 = 0"),
                Update(kDb, "C041 = '2' , C051 = 'KeyPart (HD) Initialize' "),
                "Exec SH_KeyInit 'CS' ",
                "Exec SH_KeyInit 'CT' ",
                "Exec SH_KeyInit 'HS' ",
                "Exec SH_KeyInit 'HT' ",
                "Exec SH_KeyInit 'KS' ",
                "Exec SH_KeyInit 'KT' ",
                Update(kDb, "C041 = '1' , C051 = 'KeyPart (KT) Initialize 완료' "),
                "Exec SH_T0120BKeyRebuild 'HD' ",
                Update(kDb, "C021 = '1' , C051 = 'HD: 키파트정리 완료' , C052 = 0, C053 = 0"),
            }));
  EXPECT_TRUE(h.events.events.empty());
}

// A key rebuild may take hours, while the status updates around it must not wait for ever on a
// lock: only the procedure calls run without the time limit.
TEST(KeyPartGroup, OnlyTheProcedureCallsRunWithoutTheTimeLimit) {
  GroupHarness h;
  h.state.C031 = h.state.C033 = h.state.C038 = "1";
  ASSERT_TRUE(h.Run("HD"));
  // With C031, C033 and C038 selected there are eight calls (six initialisations and two plain
  // steps), so the comparison below is not trivial.
  ASSERT_GT(h.Calls().size(), 2u);
  EXPECT_EQ(h.fake.StatementsLimitedTo(StatementTimeLimit::zero()), h.Calls());
  const auto limited = h.fake.StatementsLimitedTo(kStatementTimeLimit);
  // Every statement is either limited or unlimited; the first limited one is the harness's use
  // statement.
  EXPECT_EQ(limited.size() + h.Calls().size(), h.fake.Statements().size());
  EXPECT_EQ(limited.front(), "use [" + kDb + "]");
}

TEST(KeyPartGroup, HdInitFailingAtHtStopsTheGroup) {
  GroupHarness h;
  h.state.C031 = "1";
  h.state.C032 = "1";
  h.state.C033 = "1";
  // HT is the third of six sub-codes. The group sends 8 statements: its start, the step start,
  // three calls, the step end and the group end. C032 and C033 never run.
  h.fake.OnExact("Exec SH_KeyInit 'HT' ", ScriptedSql::Value("C001", "0"));
  EXPECT_FALSE(h.Run("HD"));
  const auto sent = h.Sent();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 2, sent.begin() + 6),
            (std::vector<std::string>{"Exec SH_KeyInit 'CS' ", "Exec SH_KeyInit 'CT' ",
                                      "Exec SH_KeyInit 'HS' ", "Exec SH_KeyInit 'HT' "}));
  EXPECT_EQ(sent[6], Update(kDb, "C041 = '0' , C051 = 'KeyPart (HT) Initialize Error' "));
  EXPECT_EQ(sent[7],
            Update(kDb, "C021 = '0' , C051 = 'HD: 키파트정리 Error' , C052 = 0, C053 = 0"));
  EXPECT_TRUE(h.events.events.empty()) << "a failed initialisation is not logged";
}

TEST(KeyPartGroup, HdT0120RunsPerSubCodeAndNamesTheLastOne) {
  GroupHarness h;
  h.state.C032 = "1";
  // C001 = "9" also fails; only "1" succeeds.
  h.fake.OnExact("Exec SH_T0120KeyRebuild 'CT' ", ScriptedSql::Value("C001", "9"));
  EXPECT_FALSE(h.Run("HD"));
  EXPECT_EQ(h.Sent(),
            (std::vector<std::string>{
                Update(kDb, "C021 = '2' , " + kCleared +
                                "C051 = 'KeyPart 정리 (HD)' , C052 = 0, C053 = 0"),
                Update(kDb, "C042 = '2' , C051 = 'T0120 KeyPart (HD) 정리' "),
                "Exec SH_T0120KeyRebuild 'CS' ",
                "Exec SH_T0120KeyRebuild 'CT' ",
                Update(kDb, "C042 = '0' , C051 = 'T0120 KeyPart (CT) 정리 Error' "),
                Update(kDb, "C021 = '0' , C051 = 'HD: 키파트정리 Error' , C052 = 0, C053 = 0"),
            }));
  // Unlike initialisation, the T0120 step has a fail text, so its failure is logged.
  EXPECT_EQ(h.events.events, (std::vector<Event>{{kDb, "T0120 자료정리 Error!!!"}}));
}

// SH_KeyInit may answer with no row at all; every other procedure must say "1".
TEST(KeyPartGroup, EmptyAnswerIsSuccessOnlyForInit) {
  struct Case {
    std::string tState::*selection;
    std::string procedure;
    ScriptedSql::Answer answer;
    bool success;
    std::string step_end;
    std::vector<Event> events;
  } cases[] = {
      {&tState::C031,
       "Exec SH_KeyInit 'DS' ",
       ScriptedSql::Rows({"C001"}, {}),
       true,
       "C041 = '1' , C051 = 'KeyPart (DS) Initialize 완료' ",
       {}},
      {&tState::C031,
       "Exec SH_KeyInit 'DS' ",
       ScriptedSql::Value("C001", "0"),
       false,
       "C041 = '0' , C051 = 'KeyPart (DS) Initialize Error' ",
       {}},
      {&tState::C032,
       "Exec SH_T0120KeyRebuild 'DS' ",
       ScriptedSql::Rows({"C001"}, {}),
       false,
       "C042 = '0' , C051 = 'T0120 KeyPart (DS) 정리 Error' ",
       {{kDb, "T0120 자료정리 Error!!!"}}},
      {&tState::C032,
       "Exec SH_T0120KeyRebuild 'DS' ",
       ScriptedSql::Value("C001", "1"),
       true,
       "C042 = '1' , C051 = 'T0120 KeyPart (DS) 정리 완료' ",
       {}},
  };
  // Each case sends five statements: group start, step start, the single call for DS, step end and
  // group end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.procedure + (c.success ? "succeeding" : "failing"));
    GroupHarness h;
    h.state.*c.selection = "1";
    h.fake.OnExact(c.procedure, c.answer);
    EXPECT_EQ(h.Run("DS"), c.success);
    const auto sent = h.Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[2], c.procedure);
    EXPECT_EQ(sent[3], Update(kDb, c.step_end));
    EXPECT_EQ(
        sent[4],
        Update(kDb, c.success ? "C022 = '1' , C051 = 'DS: 키파트정리 완료' , C052 = 0, C053 = 0"
                              : "C022 = '0' , C051 = 'DS: 키파트정리 Error' , C052 = 0, C053 = 0"));
    EXPECT_EQ(h.events.events, c.events);
  }
}

// The later steps write nothing to T0500; a failure is logged and ends the group.
TEST(KeyPartGroup, FailingLaterStepLogsItsTextAndSkipsTheRest) {
  // T0120E gets the harness's STEM-07 value "1" before the group code; kDb is a BRAXONVILLE name,
  // so both T0122 steps are reached.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"Exec SH_T0120BKeyRebuild 'DB' ", "T0120B 자료정리 Fail!!!"},
      {"Exec SH_T0120CKeyRebuild 'DB' ", "T0120C 자료정리 Fail!!!"},
      {"Exec SH_T0120EKeyRebuild '1', 'DB' ", "T0120E 자료정리 Fail!!!"},
      {"Exec SH_T0122KeyRebuild 'DB' ", "T0122 자료정리 Fail!!!"},
      {"Exec SH_T0122MKeyRebuild 'DB' ", "T0122M 자료정리 Fail!!!"},
      {"Exec SH_T0123KeyRebuild 'DB' ", "T0123 자료정리 Fail!!!"},
      {"Exec SH_T0124KeyRebuild 'DB' ", "T0124 자료정리 Fail!!!"},
  };
  // Each iteration fails a different step: the steps before it succeed and those after it are
  // never called. Even indexes answer "0" and odd ones an empty result.
  for (size_t failing = 0; failing < steps.size(); ++failing) {
    SCOPED_TRACE(steps[failing].first);
    GroupHarness h;
    for (auto field : {&tState::C033, &tState::C034, &tState::C035, &tState::C036, &tState::C037,
                       &tState::C038, &tState::C039})
      h.state.*field = "1";
    // A result without rows fails every procedure but the initialisation.
    h.fake.OnExact(steps[failing].first, failing % 2 == 0 ? ScriptedSql::Value("C001", "0")
                                                          : ScriptedSql::Rows({"C001"}, {}));
    EXPECT_FALSE(h.Run("DB"));
    std::vector<std::string> expected_calls;
    for (size_t i = 0; i <= failing; ++i) expected_calls.push_back(steps[i].first);
    EXPECT_EQ(h.Calls(), expected_calls);
    EXPECT_EQ(h.events.events, (std::vector<Event>{{kDb, steps[failing].second}}));
    EXPECT_EQ(h.Sent().back(),
              Update(kDb, "C023 = '0' , C051 = 'DB: 키파트정리 Error' , C052 = 0, C053 = 0"));
    // The expected count is the calls plus the group's start and end updates.
    EXPECT_EQ(h.Sent().size(), expected_calls.size() + 2) << "no T0500 write of their own";
  }
}

// T0123 runs in every database; only the two T0122 steps depend on the name.
TEST(KeyPartGroup, T0122StepsRunOnlyInBraxonvilleDatabases) {
  struct Case {
    std::string db;
    std::vector<std::string> calls;
  } cases[] = {
      {"QUENDALIST01", {"Exec SH_T0123KeyRebuild 'DS' "}},
      {"braxonville_2",
       {"Exec SH_T0122KeyRebuild 'DS' ", "Exec SH_T0122MKeyRebuild 'DS' ",
        "Exec SH_T0123KeyRebuild 'DS' "}},
      {"BRAXONVILL", {"Exec SH_T0123KeyRebuild 'DS' "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    GroupHarness h(c.db);
    h.state.C036 = h.state.C037 = h.state.C038 = "1";
    EXPECT_TRUE(h.Run("DS"));
    EXPECT_EQ(h.Calls(), c.calls);
  }
}

// Changes stem07 after the harness is built; the group reads it through its reference.
TEST(KeyPartGroup, T0120ETakesTheStem07ValueFirst) {
  GroupHarness h;
  h.stem07 = "2";
  h.state.C035 = "1";
  EXPECT_TRUE(h.Run("SY"));
  EXPECT_EQ(h.Calls(), (std::vector<std::string>{"Exec SH_T0120EKeyRebuild '2', 'SY' "}));
}

// ZZ is no known code and falls back to C027 like OT; fields left empty select nothing, just like
// "0".
TEST(KeyPartGroup, NoStepSelectedWritesStartAndEndOnly) {
  struct Case {
    std::string code, status;
  } cases[] = {{"HD", "C021"}, {"DS", "C022"}, {"DB", "C023"}, {"DT", "C024"},
               {"SY", "C025"}, {"SS", "C026"}, {"OT", "C027"}, {"ZZ", "C027"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    GroupHarness h;
    h.state.C031 = h.state.C039 = "0";  // only "1" selects
    EXPECT_TRUE(h.Run(c.code));
    EXPECT_EQ(h.Sent(),
              (std::vector<std::string>{
                  Update(kDb, c.status + " = '2' , " + kCleared + "C051 = 'KeyPart 정리 (" +
                                  c.code + ")' , C052 = 0, C053 = 0"),
                  Update(kDb, c.status + " = '1' , C051 = '" + c.code +
                                  ": 키파트정리 완료' , C052 = 0, C053 = 0"),
              }));
  }
}

// These end the whole run; the group neither catches them nor writes its end.
TEST(KeyPartGroup, ProcedureErrorsPropagate) {
  // A server error, a call with no result set and a row without C001 all raise ArdenkeepError out
  // of RunKeyPartGroup.
  const ScriptedSql::Answer answers[] = {
      ScriptedSql::Error("Could not find stored procedure 'SH_T0123KeyRebuild'."),
      ScriptedSql::NoResultSet(),
      ScriptedSql::Value("RESULT", "1"),
  };
  for (const auto& answer : answers) {
    GroupHarness h;
    // C038 runs T0123, where the error is scripted; C039 would follow but is never reached.
    h.state.C038 = h.state.C039 = "1";
    h.fake.OnExact("Exec SH_T0123KeyRebuild 'OT' ", answer);
    EXPECT_THROW(h.Run("OT"), ArdenkeepError);
    // The call is the last statement sent, so the group writes no end update.
    EXPECT_EQ(h.Sent().back(), "Exec SH_T0123KeyRebuild 'OT' ");
  }
}

}  // namespace
}  // namespace ardenkeep
