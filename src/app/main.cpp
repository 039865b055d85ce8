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
#include "app/restore_command.h"
#include "app/run_service.h"
#include "app/status/status_command.h"
#include "common/clock.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/paths.h"
#include "common/program_info.h"
#include "common/text.h"
#include "db/odbc_connection.h"
#include "db/odbc_options.h"
#include "db/sql_browser.h"
#include "platform/platform.h"
#include "settings/settings.h"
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

// A path an administrator typed, made absolute against the current folder: SQL Server would
// take a relative one in its own folder. Empty, with why on stderr, when that cannot be done.
std::string AbsoluteOption(const std::string& option, const std::string& path) {
  if (path.empty() || IsAbsolutePath(path)) return path;
  const std::string current = Platform().CurrentFolder();
  if (current.empty()) {
    std::cerr << "ardenkeep: " << option << " " << path
              << " is relative and the current folder cannot be told\n";
    return {};
  }
  return AbsoluteAgainst(current, path);
}

Command AddRestoreCommand(CLI::App& app) {
  struct Args {
    std::string home, at_text;
    RestoreRequest request;
  };
  auto args = std::make_shared<Args>();
  CLI::App* restore = app.add_subcommand(
      "restore", "Restore a database from its backups as it was at a moment, or one backup file");
  restore->add_option("--home", args->home, "Folder of Ardenkeep.ini (default: the executable's)");
  restore->add_option("DATABASE", args->request.database, "The database whose backups to restore");
  restore->add_option("--from-file", args->request.from_file,
                      "Restore this one full backup file instead of a database's chain");
  restore->add_option("--at", args->at_text,
                      "The moment to bring back: \"yyyy-mm-dd hh:mm\" (default: now)");
  restore->add_option("--as", args->request.as, "Restore under this name (default: its own)");
  restore->add_option("--move-to", args->request.move_to,
                      "Put every file of the restored database into this folder");
  restore->add_flag("--replace", args->request.replace, "Restore over an existing database");
  restore->add_flag("--print", args->request.print,
                    "Show the chain and the statements; read the backups' headers only");
  return {restore, [args] {
            RestoreRequest request = args->request;
            if (request.database.empty() == request.from_file.empty()) {
              std::cerr << "ardenkeep: restore wants either DATABASE or --from-file PATH\n";
              return kExitUsage;
            }
            if (!request.from_file.empty() && !args->at_text.empty()) {
              std::cerr << "ardenkeep: --at chooses among a database's backups; --from-file "
                           "restores the file as it is\n";
              return kExitUsage;
            }
            LocalTime at = Platform().MakeClock(std::nullopt)->LocalNow();
            if (!args->at_text.empty() && !ParseDateMinutes(args->at_text, at)) {
              std::cerr << "ardenkeep: --at wants \"yyyy-mm-dd hh:mm\", got \"" << args->at_text
                        << "\"\n";
              return kExitUsage;
            }
            request.at = FormatDateMinutes(at);
            request.from_file = AbsoluteOption("--from-file", request.from_file);
            request.move_to = AbsoluteOption("--move-to", request.move_to);
            if ((request.from_file.empty() && !args->request.from_file.empty()) ||
                (request.move_to.empty() && !args->request.move_to.empty()))
              return kExitUsage;
            const std::string home_folder = HomeFolder(args->home);
            if (home_folder.empty()) return kExitUsage;
            const std::unique_ptr<FileSystem> fs = Platform().MakeFileSystem();
            Settings settings;
            try {
              settings =
                  ReadSettings(SettingsFile(*fs, home_folder), DefaultPassword(), home_folder);
            } catch (const ArdenkeepError& e) {
              std::cerr << "ardenkeep: " << e.what() << "\n";
              return kExitNotRestored;
            }
            OdbcConnection odbc(ReadOdbcOptions(settings.OdbcOptions).options);
            const std::unique_ptr<Network> network = Platform().MakeNetwork();
            SqlBrowser browser(*network);
            return RestoreCommand(request, settings, home_folder, RestorePorts{*fs, odbc, &browser},
                                  std::cout, std::cerr);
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
      AddRestoreCommand(app),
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
