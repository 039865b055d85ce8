#pragma once

// One client connection: PRELOGIN, LOGIN7, then SQL batches and ATTENTIONs until the client
// leaves or the server stops. The faults of the configuration apply here.

#include <cstdio>
#include <mutex>
#include <string>

#include "engine.h"

namespace ardenkeep::standin {

// Every statement received, one per line, flushed per line.
class TraceLog {
 public:
  explicit TraceLog(const std::string& path);
  ~TraceLog();
  bool ok() const { return file_ != nullptr; }
  void Write(const std::string& statement);

 private:
  std::mutex mu_;
  std::FILE* file_ = nullptr;
};

void ServeConnection(int fd, Engine& engine, TraceLog* trace);

}  // namespace ardenkeep::standin
