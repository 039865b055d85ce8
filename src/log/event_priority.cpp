/*
 * Ranks an event by its failure flag or by a case-sensitive substring search of its text, and maps
 * each rank to the syslog prefix the journal reads.
 */
#include "log/event_priority.h"

namespace ardenkeep {
namespace {

bool Says(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

EventPriority PriorityOf(const Event& event) {
  const std::string& t = event.text;
  // Failure is tested first, so a text holding both a failure word and the warning word ranks as a
  // failure.
  if (event.failure || Says(t, "Fail") || Says(t, "Error") || Says(t, "Exception") ||
      Says(t, "실패")) {
    return EventPriority::kFailure;
  }
  return Says(t, "경고") ? EventPriority::kWarning : EventPriority::kInfo;
}

const char* JournalPrefix(EventPriority priority) {
  switch (priority) {
    case EventPriority::kFailure:
      return "<3>";
    case EventPriority::kWarning:
      return "<4>";
    case EventPriority::kInfo:
      break;
  }
  return "<6>";
}

}  // namespace ardenkeep
