// The ardenkeep command: runs the service, registers it with the service manager, edits its
// settings, tells its state, plans the days ahead and backs up a database on demand. Each
// command takes the real adapters of the ports it needs from Platform (run_service.cpp for
// `run`); the service's objects are built from them in app/service_assembly.cpp and nowhere else.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backup_command.h"
#include "app/command.h"
#include "app/config_command.h"
#include "app/install_command.h"
#include "app/plan/plan_command.h"
#include "app/run_service.h"
#include "app/status/status_command.h"
#include "common/clock.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/program_info.h"
#include "common/text.h"
#include "platform/platform.h"
#include "settings/settings_catalog.h"
#include "settings/settings_file.h"

namespace ardenkeep {
namespace {

#ifdef _WIN32
// The service control manager starts the program without a command: the service runs in the
// executable's folder with the built-in limits.
int RunDispatchedService() {
  const RunOptions options{HomeFolder(""), false, std::nullopt, DefaultPassword(),
                           kStatementTimeLimit};
  int status = 0;
  std::string error;
  if (Platform().RunDispatchedService(
          [&](PlatformServiceHost& host) { return RunService(options, host); }, status, error))
    return status;
  std::cerr << "ardenkeep: " << error << "; \"ardenkeep run\" runs the service in this console\n";
  return kExitStartFailed;
}
#endif

// --now of run and status; kExitUsage with why on stderr when it is not a time.
int ParseNow(const CLI::App& command, const std::string& text, std::optional<LocalTime>& now) {
  if (command.count("--now") == 0) return 0;
  LocalTime t;
  if (!ParseDateMinutes(text, t)) {
    std::cerr << "ardenkeep: --now wants \"yyyy-mm-dd hh:mm\", got \"" << text << "\"\n";
    return kExitUsage;
  }
  now = t;
  return 0;
}

Command AddRunCommand(CLI::App& app) {
  struct Args {
    std::string home, now_text;
    bool once = false;
    int sql_time_limit = static_cast<int>(kStatementTimeLimit.count());
  };
  auto args = std::make_shared<Args>();
  CLI::App* run = app.add_subcommand("run", "Run the service in the foreground");
  run->add_option("--home", args->home,
                  "Folder of Ardenkeep.ini and Ardenkeep.Log (default: the executable's)");
  run->add_flag("--once", args->once, "Start, run one tick at once, stop");
  run->add_option("--now", args->now_text,
                  "Pretend the clock reads this local time: \"yyyy-mm-dd hh:mm\"");
  run->add_option("--sql-time-limit", args->sql_time_limit,
                  "Seconds a SQL statement may wait for the server (not backups, shrinks or "
                  "KeyPart procedures)")
      ->check(CLI::Range(1, 86400));
  return {run, [run, args] {
            std::optional<LocalTime> start;
            if (const int usage = ParseNow(*run, args->now_text, start)) return usage;
            // First: on Linux it blocks the stop signals before any thread exists.
            const std::unique_ptr<PlatformServiceHost> host = Platform().MakeServiceHost();
            const std::string home_folder = HomeFolder(args->home);
            if (home_folder.empty()) return kExitUsage;
            return RunService(RunOptions{home_folder, args->once, start, DefaultPassword(),
                                         StatementTimeLimit(args->sql_time_limit)},
                              *host);
          }};
}

Command AddPlanCommand(CLI::App& app) {
  struct Args {
    std::string home, from_text;
    int days = 7;
  };
  auto args = std::make_shared<Args>();
  CLI::App* plan = app.add_subcommand("plan", "What the service would do over the coming days");
  plan->add_option("--home", args->home, "Folder of Ardenkeep.ini (default: the executable's)");
  plan->add_option("--from", args->from_text, "First tick: \"yyyy-mm-dd hh:mm\" (default: now)");
  // Long enough for the longest retention period to come round once.
  plan->add_option("--days", args->days, "Days to plan (1 to 90, default 7)")
      ->check(CLI::Range(1, 90));
  return {plan, [args] {
            LocalTime from = Platform().MakeClock(std::nullopt)->LocalNow();
            if (!args->from_text.empty() && !ParseDateMinutes(args->from_text, from)) {
              std::cerr << "ardenkeep: --from wants \"yyyy-mm-dd hh:mm\", got \"" << args->from_text
                        << "\"\n";
              return kExitUsage;
            }
            const std::string home_folder = HomeFolder(args->home);
            if (home_folder.empty()) return kExitUsage;
            const std::unique_ptr<FileSystem> fs = Platform().MakeFileSystem();
            try {
              RunPlan(PlanOptions{home_folder, from, args->days, DefaultPassword()}, *fs, std::cout,
                      std::cerr);
            } catch (const ArdenkeepError& e) {
              std::cerr << "ardenkeep: " << e.what() << "\n";
              return 1;
            }
            return 0;
          }};
}

// config set KEY -: the value from the terminal (not shown when secret) or a piped line.
int ConfigSetFromStdin(SettingsFile& file, const std::string& key) {
  std::string value;
  const SettingInfo* info = FindSetting(key);
  const bool secret = info != nullptr && info->secret;
  // Typed at a terminal, a secret is not shown; piped, the line is read as UTF-8.
  if (!Platform().ReadTerminalLine(!secret, SettingsFile::kMaxValueBytes + 1, value) &&
      !ReadValueLine(std::cin, value))
    value.clear();
  return ConfigSet(file, key, value, std::cout, std::cerr, ValueFrom::kStdin);
}

Command AddConfigCommand(CLI::App& app) {
  struct Args {
    std::string home, key, value, text;
  };
  auto args = std::make_shared<Args>();
  CLI::App* config = app.add_subcommand("config", "Read and write the scrambled settings file");
  config->require_subcommand(1);
  config->add_option("--home", args->home, "Folder of Ardenkeep.ini (default: the executable's)");
  // Its subcommands inherit this: "config show --home X" hands --home to config, as the other
  // commands take it after their name.
  config->fallthrough();
  CLI::App* show = config->add_subcommand("show", "Every setting in effect (password masked)");
  CLI::App* get = config->add_subcommand("get", "One setting in effect");
  get->add_option("KEY", args->key)->required();
  CLI::App* set = config->add_subcommand("set", "Write one setting (VALUE - reads it from stdin)");
  set->add_option("KEY", args->key)->required();
  set->add_option("VALUE", args->value)->required();
  CLI::App* scramble = config->add_subcommand("scramble", "Scramble a text as the file stores it");
  scramble->add_option("TEXT", args->text)->required();
  CLI::App* unscramble = config->add_subcommand("unscramble", "Unscramble a digit text");
  unscramble->add_option("DIGITS", args->text)->required();
  return {
      config, [=] {
        if (scramble->parsed() || unscramble->parsed()) {
          std::cout << (scramble->parsed() ? ScrambleText(args->text) : UnscrambleText(args->text))
                    << "\n";
          return 0;
        }
        const std::string home_folder = HomeFolder(args->home, set->parsed());
        if (home_folder.empty()) return kExitUsage;
        const std::unique_ptr<FileSystem> fs = Platform().MakeFileSystem();
        SettingsFile file(*fs, home_folder);
        try {
          if (show->parsed()) return ConfigShow(file, DefaultPassword(), std::cout);
          if (get->parsed())
            return ConfigGet(file, DefaultPassword(), args->key, std::cout, std::cerr);
          if (args->value == "-") return ConfigSetFromStdin(file, args->key);
          return ConfigSet(file, args->key, args->value, std::cout, std::cerr,
                           ValueFrom::kCommandLine);
        } catch (const ArdenkeepError& e) {
          // A settings file that exists and cannot be read: never shown as defaults, never
          // written.
          std::cerr << "ardenkeep: " << e.what() << "\n";
          return 1;
        }
      }};
}

Command AddStatusCommand(CLI::App& app) {
  struct Args {
    std::string home, now_text;
    bool json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* status =
      app.add_subcommand("status",
                         "The settings, schedule, backups, log and last tick; connects "
                         "to nothing");
  status->add_option("--home", args->home, "Folder of Ardenkeep.ini (default: the executable's)");
  status->add_flag("--json", args->json, "One JSON document instead of text");
  status->add_option("--now", args->now_text,
                     "Judge as if the clock read this local time: \"yyyy-mm-dd hh:mm\"");
  return {status, [status, args] {
            std::optional<LocalTime> start;
            if (const int usage = ParseNow(*status, args->now_text, start)) return usage;
            const std::string home_folder = HomeFolder(args->home);
            if (home_folder.empty()) return kExitUsage;
            const std::unique_ptr<FileSystem> fs = Platform().MakeFileSystem();
            const LocalTime now = Platform().MakeClock(start)->LocalNow();
            return StatusCommand(*fs, home_folder, DefaultPassword(), now, args->json, std::cout,
                                 std::cerr);
          }};
}

int Main(int argc, char** argv) {
  // Before anything secret is read: a crash or another user's debugger must not find it.
  Platform().ProtectProcessMemory();
  DefaultPassword();
#ifdef _WIN32
  if (argc < 2) return RunDispatchedService();
#endif
  Platform().UseConsoleOutput();
  // The service host's switches keep their traditional forms: INSTALL, /install, -install.
  if (argc >= 2) {
    if (const auto action = ParseInstallSwitch(argv[1]))
      return RunInstallCommand(*action, std::vector<std::string>(argv + 2, argv + argc), std::cout,
                               std::cerr);
  }

  CLI::App app{"Ardenkeep: keeps SQL Server databases backed up and maintained."};
  app.require_subcommand(0, 1);
  // The switches are parsed above, in their traditional forms; the help lists them all the same.
  app.footer(InstallSummary());
  // On Windows the parser would take "/..." for a switch, so a value beginning with a slash (a
  // base64 key, a password) could not be set. Only the service host's switches above take that
  // form.
  app.allow_windows_style_options(false);
  bool show_version = false;
  app.add_flag("--version", show_version, "Print the program version");
  // In the order the help lists them, one a line: a new command is a line here.
  // clang-format off
  const Command commands[] = {
      AddRunCommand(app),
      AddPlanCommand(app),
      AddConfigCommand(app),
      AddStatusCommand(app),
      AddBackupCommand(app),
  };
  // clang-format on

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help exits 0; every wrong command line exits kExitUsage.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  if (show_version) {
    std::cout << "ardenkeep " << GetProgramVersion() << "\n";
    return 0;
  }
  for (const Command& command : commands)
    if (command.app->parsed()) return command.run();
  std::cout << app.help();
  return 0;
}

}  // namespace
}  // namespace ardenkeep

#ifdef _WIN32
// The arguments as Windows passes them, in UTF-16, and as the program holds texts, in UTF-8: the
// narrow arguments would be in the ANSI code page, which is not UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = ardenkeep::Platform().Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return ardenkeep::Main(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return ardenkeep::Main(argc, argv); }
#endif
