#pragma once

#include <string>
#include <utility>

#include "keypart/keypart_runner.h"
#include "testing/fakes/call_sink.h"

namespace ardenkeep::fakes {

// Records every run as "KeyPart <mode> <today> <database>".
class RecordingKeyPartRunner : public KeyPartRunner {
 public:
  explicit RecordingKeyPartRunner(CallSink sink) : sink_(std::move(sink)) {}

  void RunKeyPart(const std::string& mode, const std::string& today, const std::string& db,
                  JobTally& /*tally*/) override {
    sink_("KeyPart " + mode + " " + today + " " + db);
  }

 private:
  CallSink sink_;
};

}  // namespace ardenkeep::fakes
