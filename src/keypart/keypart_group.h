#pragma once

#include <string>

#include "common/event_logger.h"
#include "keypart/keypart_statements.h"

namespace ardenkeep {

// The selections a KeyPart run copies from its T0500 row: C011-C017 pick the table groups,
// C031-C039 the steps of every group. "1" selects.
struct tState {
  std::string C011, C012, C013, C014, C015, C016, C017;
  std::string C031, C032, C033, C034, C035, C036, C037, C038, C039;
};

// One table group of a KeyPart run: its key-initialisation and key-rebuild procedures in a
// fixed order, progress written into T0500. Reads the step selections and the STEM-07 value
// that the run filled in before its first group.
class KeyPartGroup {
 public:
  KeyPartGroup(KeyPartStatements& statements, EventLogger& events, const tState& state,
               const std::string& stem07)
      : statements_(statements), events_(events), state_(state), stem07_(stem07) {}

  // True when every selected step succeeded. A procedure that raises, returns no result set or
  // no C001 is not handled here: the error ends the whole run.
  bool RunKeyPartGroup(const std::string& code, const std::string& db);

 private:
  struct StatusedStep;
  struct PlainStep;

  bool RunStatusedStep(const StatusedStep& step, const std::string& code, const std::string& db);
  bool RunPlainStep(const PlainStep& step, const std::string& code, const std::string& db);
  // Calls the procedure once; empty_ok: a result without rows counts as success.
  bool Call(const std::string& statement, bool empty_ok);

  KeyPartStatements& statements_;
  EventLogger& events_;
  const tState& state_;
  const std::string& stem07_;
};

}  // namespace ardenkeep
