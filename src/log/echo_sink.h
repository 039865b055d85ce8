#pragma once

#include <ostream>
#include <string>

#include "log/event_sink.h"

namespace ardenkeep {

// Every event as one UTF-8 line "ardenkeep: [source] text (detail)" on a stream (stderr, hence
// the journal, in production), without "[source] " when there is none and without " (detail)"
// when there is no detail. Without a stream it records nothing and never fails.
class EchoSink : public EventSink {
 public:
  // `failure_mark` starts the line of a failure: the priority prefix of the journal when
  // `stream` goes there, else nothing.
  EchoSink(std::ostream* stream, std::string failure_mark);

  bool Record(const Event& event) override;
  // "ardenkeep: " + `text` as it stands: a line of the service's own about the log itself.
  void Say(const std::string& text);

 private:
  std::ostream* stream_;
  std::string failure_mark_;
};

}  // namespace ardenkeep
