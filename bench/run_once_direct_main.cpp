// run_once_direct HOME "yyyy-mm-dd hh:mm": the start, one tick and stop of `ardenkeep run
// --once --home HOME --now TIME`, through the service objects without the service host, as a
// process of its own built and linked like ardenkeep. run_once_bench runs it beside the command
// so that both sides pay the same exec, library loading and process exit.

#include <iostream>
#include <string>

#include "app/exit_status.h"
#include "bench/run_once_direct.h"

int main(int argc, char** argv) {
  using namespace ardenkeep;
  LocalTime now;
  if (argc != 3 || !ParseDateMinutes(argv[2], now)) {
    std::cerr << "usage: run_once_direct HOME \"yyyy-mm-dd hh:mm\"\n";
    return kExitUsage;
  }
  std::string home = argv[1];
  if (home.back() != '/') home += '/';
  return bench::RunOnceDirect(home, now, std::cerr);
}
