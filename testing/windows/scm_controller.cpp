// A small service controller for the end-to-end run under Wine, whose `sc pause` does nothing:
//   scm_controller SERVICE STEP...
// Steps, run in order, each printing one line "<step>: <outcome>":
//   config            the registration: start type, service type, display name, command line
//   start | pause | continue | stop
//                     sends the request, waits (at most 60 s) until the state is no longer
//                     pending, prints that state (and the exit codes after a stop)
//   wait-file PATH N  waits at most N seconds for the file PATH: "found" or "missing"
//   query             the state now, or "missing" when the service is not installed
//   delete            removes the registration: "deleted" (a running service is stopped first)
//   exec COMMAND      runs the command line, at most 60 s: "exit <status>"
// The process stays alive through all the steps: Wine ends a service once the last ordinary
// program has exited, and starts the automatic ones again when its service manager comes back,
// so registering and removing the service run here too (exec), while the manager stays up.
// Exit status 0 when every request was accepted and every command exited 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

bool IsPending(DWORD state) {
  return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
         state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
}

std::string Utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Polls until the service leaves its pending state, at most 60 s; the last status read.
SERVICE_STATUS Settle(SC_HANDLE service) {
  SERVICE_STATUS status{};
  for (int i = 0; i < 1200; ++i) {
    if (!::QueryServiceStatus(service, &status) || !IsPending(status.dwCurrentState)) break;
    ::Sleep(50);
  }
  return status;
}

void Print(const std::wstring& step, const std::string& outcome) {
  std::printf("%s: %s\n", Utf8(step.c_str()).c_str(), outcome.c_str());
  std::fflush(stdout);
}

bool Config(SC_HANDLE service) {
  DWORD needed = 0;
  ::QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed == 0 || !::QueryServiceConfigW(service, config, needed, &needed)) {
    Print(L"config", "error " + std::to_string(::GetLastError()));
    return false;
  }
  const std::string start = config->dwStartType == SERVICE_AUTO_START     ? "auto"
                            : config->dwStartType == SERVICE_DEMAND_START ? "demand"
                                                                          : "other";
  const std::string type = config->dwServiceType == SERVICE_WIN32_OWN_PROCESS ? "own" : "other";
  Print(L"config", "start=" + start + " type=" + type + " display=" + Utf8(config->lpDisplayName) +
                       " command=" + Utf8(config->lpBinaryPathName));
  return true;
}

bool Control(SC_HANDLE service, const std::wstring& step) {
  SERVICE_STATUS status{};
  bool sent = false;
  if (step == L"start") {
    sent = ::StartServiceW(service, 0, nullptr) != 0;
  } else {
    const DWORD control = step == L"pause"      ? SERVICE_CONTROL_PAUSE
                          : step == L"continue" ? SERVICE_CONTROL_CONTINUE
                                                : SERVICE_CONTROL_STOP;
    sent = ::ControlService(service, control, &status) != 0;
  }
  if (!sent) {
    Print(step, "refused, error " + std::to_string(::GetLastError()));
    return false;
  }
  status = Settle(service);
  std::string outcome = StateName(status.dwCurrentState);
  if (status.dwCurrentState == SERVICE_STOPPED) {
    outcome += " exit=" + std::to_string(status.dwWin32ExitCode) +
               " service-exit=" + std::to_string(status.dwServiceSpecificExitCode);
  }
  Print(step, outcome);
  return true;
}

// A service that still runs would outlive its registration until it stops: stop it first.
// Takes the service handle over: it is closed here, as the entry cannot go while it is open.
bool Delete(SC_HANDLE manager, const wchar_t* name, SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    ::ControlService(service, SERVICE_CONTROL_STOP, &status);
    Settle(service);
  }
  if (!::DeleteService(service)) {
    Print(L"delete", "refused, error " + std::to_string(::GetLastError()));
    ::CloseServiceHandle(service);
    return false;
  }
  // DeleteService only marks the entry; the manager drops it once every handle is closed, and
  // until then a query still finds it. Close ours and wait (at most 30 s) until it is gone, so
  // the next step sees what "deleted" says.
  ::CloseServiceHandle(service);
  for (int i = 0; i < 600; ++i) {
    SC_HANDLE again = ::OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
    if (again == nullptr) {
      if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        Print(L"delete", "deleted");
        return true;
      }
    } else {
      ::CloseServiceHandle(again);
    }
    ::Sleep(50);
  }
  Print(L"delete", "marked for delete, still known after 30 s");
  return false;
}

bool Exec(const std::wstring& command) {
  std::wstring line = command;  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    Print(L"exec", "cannot start, error " + std::to_string(::GetLastError()));
    return false;
  }
  DWORD status = 1;
  if (::WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &status);
    Print(L"exec", "exit " + std::to_string(status));
  } else {
    ::TerminateProcess(process.hProcess, 1);
    Print(L"exec", "timed out");
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scm_controller SERVICE STEP...\n");
    return 2;
  }
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    std::fprintf(stderr, "cannot open the service control manager: %lu\n", ::GetLastError());
    return 1;
  }
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const std::wstring step = argv[i];
    if (step == L"wait-file" && i + 2 < argc) {
      const std::wstring path = argv[++i];
      const int seconds = std::wcstol(argv[++i], nullptr, 10);
      bool found = false;
      for (int n = 0; n <= seconds * 20 && !found; ++n) {
        found = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!found) ::Sleep(50);
      }
      Print(step, found ? "found" : "missing");
      ok &= found;
      continue;
    }
    if (step == L"exec" && i + 1 < argc) {
      ok &= Exec(argv[++i]);
      continue;
    }
    SC_HANDLE service = ::OpenServiceW(manager, argv[1], SERVICE_ALL_ACCESS);
    if (service == nullptr) {
      Print(step, ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST
                      ? "missing"
                      : "error " + std::to_string(::GetLastError()));
      ok &= step == L"query";
      continue;
    }
    if (step == L"config") {
      ok &= Config(service);
    } else if (step == L"query") {
      SERVICE_STATUS status{};
      ::QueryServiceStatus(service, &status);
      Print(step, StateName(status.dwCurrentState));
    } else if (step == L"delete") {
      ok &= Delete(manager, argv[1], service);
      continue;
    } else if (step == L"start" || step == L"pause" || step == L"continue" || step == L"stop") {
      ok &= Control(service, step);
    } else {
      Print(step, "unknown step");
      ok = false;
    }
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
  return ok ? 0 : 1;
}
