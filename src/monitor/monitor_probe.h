#pragma once

namespace ardenkeep {

// The reachability probe of the monitoring channel, as the start sequence and the tick use it.
// May raise ArdenkeepError on a socket write error in socket mode.
class MonitorProbe {
 public:
  virtual ~MonitorProbe() = default;
  virtual bool ProbeServer() = 0;
};

}  // namespace ardenkeep
