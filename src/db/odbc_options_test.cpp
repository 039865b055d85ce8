/*
 * Runs ReadOdbcOptions on texts that must parse and compares the pairs in order. It also runs
 * texts that must be refused and expects an empty list and a problem that starts with the given
 * words.
 */
#include "db/odbc_options.h"

#include <gtest/gtest.h>

namespace ardenkeep {
namespace {

TEST(OdbcOptions, KeyValuePairsAreReadInOrder) {
  const struct {
    const char* text;
    OdbcOptions options;
  } cases[] = {
      {"", {}},
      {"Encrypt=yes", {{"Encrypt", "yes"}}},
      {"Encrypt=yes;TrustServerCertificate=yes;",
       {{"Encrypt", "yes"}, {"TrustServerCertificate", "yes"}}},
      {" Encrypt =yes ; ;App Name=a=b", {{"Encrypt", "yes "}, {"App Name", "a=b"}}},
  };
  // The fourth case shows several rules at once. The blank part is skipped, the key loses its
  // blanks while the value keeps its trailing one, and "a=b" stays whole after the first "=".
  for (const auto& c : cases) {
    const OdbcOptionsReading reading = ReadOdbcOptions(c.text);
    EXPECT_EQ(reading.problem, "") << c.text;
    EXPECT_EQ(reading.options, c.options) << c.text;
  }
}

// "Encr;ypt=yes" splits at ";" first, so the part reported is "Encr" without an "=". Problems are
// matched only by their start, so the form hint that follows them is free to change.
TEST(OdbcOptions, WhatCouldChangeWhereOrAsWhomItConnectsIsRefused) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"Encrypt", "has \"Encrypt\", which is no key=value"},
      {"=yes", "has \"=yes\", which is no key=value"},
      {"Encrypt=", "has \"Encrypt=\", which is no key=value"},
      {"Encr;ypt=yes", "has \"Encr\", which is no key=value"},
      {"Encrypt=yes;Encrypt=no", "sets Encrypt twice"},
      {"Encrypt=yes;server=evil", "sets server, which the service sets itself"},
      {"PWD=x", "sets PWD, which the service sets itself"},
      {"Driver=x", "sets Driver, which the service sets itself"},
      {"DSN=x", "sets DSN, which the service sets itself"},
      {"SaveFile=/tmp/x.dsn", "sets SaveFile, which the service sets itself"},
      {"Address=10.0.0.9", "sets Address, which the service sets itself"},
      {"tds_version=7.0", "sets tds_version, which the service sets itself"},
      {"App={x}", "holds a brace or a control character"},
      {"App=x\ny", "holds a brace or a control character"},
  };
  for (const auto& c : cases) {
    const OdbcOptionsReading reading = ReadOdbcOptions(c.text);
    // Even the refusals found after valid pairs, such as the repeated Encrypt, must leave no pairs
    // behind.
    EXPECT_TRUE(reading.options.empty()) << c.text;
    EXPECT_TRUE(reading.problem.starts_with(c.problem)) << c.text << ": " << reading.problem;
  }
}

}  // namespace
}  // namespace ardenkeep
