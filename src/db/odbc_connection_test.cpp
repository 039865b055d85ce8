#include "db/odbc_connection.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace ardenkeep {
namespace {

constexpr StatementTimeLimit kNoLimit = StatementTimeLimit::zero();

// A name without a port gets SQL Server's 1433: the FreeTDS driver, with its protocol version
// fixed, finds no port by itself and fails with "invalid port number". An instance keeps its
// name; the driver asks the SQL Server Browser for its port.
TEST(OdbcServerName, LocalAliasesInstancesAndPorts) {
  struct Case {
    std::string host, server;
  } cases[] = {
      {"(Local)", "127.0.0.1,1433"},
      {"(local)", "127.0.0.1,1433"},
      {".", "127.0.0.1,1433"},
      {"localhost", "127.0.0.1,1433"},
      {"LOCALHOST", "127.0.0.1,1433"},
      {".\\SQLEXPRESS", "127.0.0.1\\SQLEXPRESS"},
      {"(local),14330", "127.0.0.1,14330"},
      {"dbhost\\INST1", "dbhost\\INST1"},
      {"10.0.0.5,14330", "10.0.0.5,14330"},
      {"dbhost", "dbhost,1433"},
      {"..", "..,1433"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcServerName(c.host), c.server) << c.host;
}

TEST(OdbcPair, ValuesThatCouldEndOrOpenAValueAreBraced) {
  struct Case {
    std::string value, pair;
  } cases[] = {
      {"secret", "PWD=secret"}, {"", "PWD="},
      {"p=ss", "PWD=p=ss"},     {"a;DATABASE=master", "PWD={a;DATABASE=master}"},
      {"{x", "PWD={{x}"},       {" padded ", "PWD={ padded }"},
      {"x}y", "PWD=x}y"},  // a "}" needs no braces, and braces would not keep it
      {"x}", "PWD=x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcPair("PWD", c.value), c.pair) << c.value;
}

TEST(OdbcPair, ValuesNoDriverWouldReadBackAreRefusedWithoutShowingThem) {
  for (const std::string value : {"a};UID=sa", "}x;", "{a}", " a}"}) {
    try {
      OdbcPair("PWD", value);
      ADD_FAILURE() << value;
    } catch (const ArdenkeepError& e) {
      EXPECT_EQ(std::string(e.what()).find(value), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("PWD"), std::string::npos) << e.what();
    }
  }
}

TEST(OdbcConnectionString, HoldsEveryKeyTheServiceReliesOn) {
  EXPECT_EQ(OdbcConnectionString({"FreeTDS", "(Local)", "StockHollow", "sa", "pw"}),
            "DRIVER={FreeTDS};SERVER=127.0.0.1,1433;DATABASE=StockHollow;UID=sa;PWD=pw;"
            "TDS_Version=7.4;ClientCharset=UTF-8");
  EXPECT_EQ(OdbcConnectionString(
                {"ODBC Driver 18 for SQL Server", "db,1500", "Stock;Hollow", "u}", "p;w"}),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db,1500;DATABASE={Stock;Hollow};"
            "UID=u};PWD={p;w};TDS_Version=7.4;ClientCharset=UTF-8");
  EXPECT_THROW(OdbcConnectionString({"Odd}Driver", "h", "d", "u", "p"}), ArdenkeepError);
}

TEST(OdbcConnectionString, TheAdministratorsOptionsComeLastEachValueBraced) {
  EXPECT_EQ(OdbcConnectionString(
                {"ODBC Driver 18 for SQL Server", "db", "Sales", "sa", "pw"},
                {{"Encrypt", "yes"}, {"TrustServerCertificate", "yes"}, {"App", " a b "}}),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db,1433;DATABASE=Sales;UID=sa;PWD=pw;"
            "TDS_Version=7.4;ClientCharset=UTF-8;Encrypt=yes;TrustServerCertificate=yes;"
            "App={ a b }");
}

TEST(OdbcConnection, FailedConnectNeverShowsThePassword) {
  struct Case {
    std::string driver, password;
  } cases[] = {
      {"No Such Driver 99", "Pa55-word"},
      // The driver manager echoes the driver name; a password that happens to be part of it
      // must still not show.
      {"No Such Driver 99", "Such Driver"},
  };
  for (const auto& c : cases) {
    OdbcConnection connection;
    try {
      connection.Open({c.driver, "(Local)", "StockHollow", "sa", c.password});
      ADD_FAILURE() << "connected";
    } catch (const ArdenkeepError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Cannot connect to SQL Server: ["), std::string::npos) << message;
      EXPECT_EQ(message.find(c.password), std::string::npos) << message;
      EXPECT_EQ(message.find("PWD"), std::string::npos) << message;
    }
    EXPECT_FALSE(connection.Connected());
    EXPECT_THROW(connection.Query("select 1", kNoLimit), ArdenkeepError);
    EXPECT_THROW(connection.Execute("select 1", kNoLimit), ArdenkeepError);
    connection.Close();  // closing a closed connection does nothing
  }
}

}  // namespace
}  // namespace ardenkeep
