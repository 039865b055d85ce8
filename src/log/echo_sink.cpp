/*
 * Writes each event, and the service's own warnings, as one line on an optional stream, led in
 * journal mode by a syslog priority prefix.
 */
#include "log/echo_sink.h"

#include "common/text.h"
#include "log/event_priority.h"

namespace ardenkeep {

EchoSink::EchoSink(std::ostream* stream, bool journal) : stream_(stream), journal_(journal) {}

bool EchoSink::Record(const Event& event) {
  // Having no stream still counts as success.
  if (stream_ == nullptr) return true;
  std::string line = journal_ ? JournalPrefix(PriorityOf(event)) : "";
  line += "ardenkeep: ";
  if (!event.source.empty()) line += "[" + event.source + "] ";
  // For example, text "down" with detail "why" gives "down (why)".
  line += event.detail.empty() ? event.text : event.text + " (" + event.detail + ")";
  *stream_ << OneLine(line) << std::endl;
  return true;
}

void EchoSink::Say(const std::string& text) {
  if (stream_ == nullptr) return;
  *stream_ << (journal_ ? JournalPrefix(EventPriority::kWarning) : "") << "ardenkeep: " << text
           << std::endl;
}

}  // namespace ardenkeep
