#pragma once

#include "db/bookkeeping.h"
#include "log/event_sink.h"

namespace ardenkeep {

// The event table T0245 of the service's own database, while the database can be used.
class TableSink : public EventSink {
 public:
  explicit TableSink(Bookkeeping& bookkeeping) : bookkeeping_(bookkeeping) {}

  // False when the row could not be written (no connection, text too long, ...).
  bool Record(const Event& event) override {
    return bookkeeping_.InsertEventRow(kEventTag, event.source, event.text);
  }
  // Deletes the rows older than 30 days.
  void Purge() { bookkeeping_.PurgeEventRows(); }

 private:
  // The tag of this service's rows.
  static constexpr const char* kEventTag = "Ardenkeep";

  Bookkeeping& bookkeeping_;
};

}  // namespace ardenkeep
