#pragma once

#include <ostream>

#include "log/event_sink.h"

namespace ardenkeep {

// Every event as one UTF-8 line "ardenkeep: [source] text (detail)" on a stream (stderr, hence
// the journal, in production), without "[source] " when there is none and without " (detail)"
// when there is no detail. Without a stream it records nothing and never fails.
class EchoSink : public EventSink {
 public:
  // With `journal` (the stream is systemd's journal) each line starts with the syslog prefix of
  // its priority (JournalPrefix of PriorityOf), which the journal takes off and keeps as the
  // entry's priority; elsewhere (a terminal, a file) the prefix would only be noise.
  EchoSink(std::ostream* stream, bool journal);

  bool Record(const Event& event) override;
  // "ardenkeep: " + `text` as it stands: a line of the service's own about the log itself, a
  // warning, since it says the log may have lost lines.
  void Say(const std::string& text);

 private:
  std::ostream* stream_;
  bool journal_;
};

}  // namespace ardenkeep
