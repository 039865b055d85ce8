#pragma once

#include <stdexcept>
#include <string>

namespace ardenkeep {

// The one exception type of the project. It is thrown only where the service's contract says an
// operation raises (a failed query, a failed report send, a log file that cannot be written) and
// caught only where the contract catches (the tick's guard, the KeyPart run's guard, ...).
class ArdenkeepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ardenkeep
