#include "log/echo_sink.h"

#include <utility>

#include "common/text.h"

namespace ardenkeep {

EchoSink::EchoSink(std::ostream* stream, std::string failure_mark)
    : stream_(stream), failure_mark_(std::move(failure_mark)) {}

bool EchoSink::Record(const Event& event) {
  if (stream_ == nullptr) return true;
  std::string line = (event.failure ? failure_mark_ : std::string()) + "ardenkeep: ";
  if (!event.source.empty()) line += "[" + event.source + "] ";
  line += event.detail.empty() ? event.text : event.text + " (" + event.detail + ")";
  *stream_ << OneLine(line) << std::endl;
  return true;
}

void EchoSink::Say(const std::string& text) {
  if (stream_ != nullptr) *stream_ << "ardenkeep: " << text << std::endl;
}

}  // namespace ardenkeep
