#pragma once

#include <string>

#include "log/event_sink.h"

namespace ardenkeep {

// How much an event matters to whoever watches the journal: the three levels an administrator
// filters on.
enum class EventPriority { kFailure, kWarning, kInfo };

// A failure when the event is marked as one or its text says a job failed ("... Fail!!!",
// "... Error!!!", "... Exception: ...", "접속실패!!!", "... 실패"); a warning when the text says
// "경고" (the low-disk warning); otherwise plain information. The texts are the events' own, so
// the rule needs no list that a new event could be missing from.
EventPriority PriorityOf(const Event& event);

// systemd's syslog prefix for the priority: "<3>" (err), "<4>" (warning), "<6>" (info).
const char* JournalPrefix(EventPriority priority);

}  // namespace ardenkeep
