// recordbook: the record-book lending service. Parses the options, then runs the service with
// the control window and tray icon, or headless with the console front.
#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "AdminPasswordFile.h"
#include "Application.h"
#include "ConsoleFront.h"
#include "Host.h"
#include "HostController.h"
#include "ServiceName.h"
#include "platform/Arguments.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/OtherInstances.h"
#include "platform/StopRequests.h"
#include "platform/SystemService.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "store/Schema.h"
#ifdef RB_WINDOW
#include "window/WindowMain.h"
#endif

namespace {

// In English and in Chinese, line by line: the console may be either reader's.
constexpr const char* kUsage =
    "usage: recordbook [--home DIR] [--headless] [--init-db] [--backup FILE] [--close]\n"
    "                  [--install-service] [--uninstall-service] [--set-admin-password FILE]\n"
    "用法：recordbook [--home 文件夹] [--headless] [--init-db] [--backup 文件] [--close]\n"
    "                 [--install-service] [--uninstall-service] [--set-admin-password 文件]\n"
    "  --home DIR   home folder; default: the folder that holds the executable\n"
    "               数据文件夹（设置、数据库和日志）；默认为程序所在的文件夹\n"
    "  --headless   no window and no tray: state changes go to the terminal; SIGINT/SIGTERM\n"
    "               stop the service and end the program\n"
    "               不开窗口和托盘图标，在控制台运行并显示服务状态；Ctrl-C 停止服务并退出\n"
    "  --init-db    create vazur.db, its three tables, their indexes and search indexes where\n"
    "               missing, and put it in write-ahead-log mode, then exit; never touches\n"
    "               existing rows\n"
    "               建立数据库 vazur.db 中缺少的表和索引，然后退出；不改动已有的记录\n"
    "  --backup FILE  write a consistent copy of vazur.db to FILE, also while the service\n"
    "               runs, then exit\n"
    "               把数据库完整备份到该文件（服务运行时也可以），然后退出\n"
    "  --set-admin-password FILE  set the administrator's password to the first line of FILE\n"
    "               (UTF-8, or UTF-16LE with its byte-order mark; - reads standard input),\n"
    "               remove FILE, then exit\n"
    "               把管理员密码设为该文件第一行的内容（至少 8 个字符），删除该文件，然后退出\n"
    "  --close      ask every other running recordbook of this user to stop its service and\n"
    "               exit; waits up to 20 s; exit status 0 when none is left running\n"
    "               请本用户其他正在运行的 recordbook 停止服务并退出，最多等待 20 秒；\n"
    "               全部退出时退出码为 0\n"
    "  --install-service  Windows: register the service \"recordbook\" that runs headless\n"
    "               with this home at boot and after a failure, and start it (as administrator)\n"
    "               Windows：注册并启动开机自动运行的服务 recordbook（使用该数据文件夹，\n"
    "               失败后自动重启；需要管理员权限）\n"
    "  --uninstall-service  Windows: stop the service \"recordbook\" and remove it\n"
    "               Windows：停止并删除服务 recordbook\n"
    "  --help       print this text\n"
    "               显示本说明\n";

constexpr int kUsageError = 2;
constexpr std::chrono::milliseconds kStopPoll{200};
constexpr std::chrono::seconds kClosePatience{20};

struct Options {
  std::filesystem::path home;
  bool headless = false;
  bool initDb = false;
  bool close = false;
  bool installService = false;
  bool uninstallService = false;
  bool service = false;  // started by the service manager
  std::filesystem::path backup;
  std::filesystem::path adminPasswordFile;

  // Whether this start shows the control window: then it needs no console.
  bool windowed() const {
    return !headless && !initDb && !close && !installService && !uninstallService && !service &&
           backup.empty() && adminPasswordFile.empty();
  }
};

std::filesystem::path executableFolder() {
  std::filesystem::path self = platform::executablePath();
  return self.empty() ? std::filesystem::current_path() : self.parent_path();
}

// Creates vazur.db, its tables and its indexes where missing, in write-ahead-log mode; false (and
// a message) when that fails or finds the search indexes damaged.
bool initDatabase(const std::filesystem::path& home) {
  try {
    auto db = store::Database::openDatabase(home / "vazur.db");
    const store::SearchIndexState search = store::initSchema(*db);
    if (search.kind == store::SearchIndexState::Kind::kDamaged) {
      std::cerr << "recordbook: the keyword search indexes of "
                << platform::utf8Name(home / "vazur.db") << " are damaged (" << search.problem
                << "); the service makes them anew when it starts\n";
      return false;
    }
  } catch (const std::exception& failure) {
    std::cerr << "recordbook: " << failure.what() << "\n";
    return false;
  }
  std::cout << "recordbook: " << platform::utf8Name(home / "vazur.db") << " is ready\n";
  return true;
}

// Gives an existing database what the pages rely on: the indexes, and the search indexes made
// once, with a message: the book list's filled at once, the log's filled by the service in the
// background (store::LogIndexer), its searches exact meanwhile, only slower. Damaged search
// indexes are left to the service, which makes them anew in the background. A home without the
// database or its tables is left as it is; a failure is told, and the pages then search as
// before, by reading every row.
void prepareDatabase(const std::filesystem::path& home) {
  const std::filesystem::path file = home / "vazur.db";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  try {
    auto db = store::Database::openDatabase(file);
    if (!store::hasTables(*db)) return;
    store::createIndexes(*db);
    if (store::searchIndexState(*db).kind != store::SearchIndexState::Kind::kMissing) return;
    std::cout << "recordbook: making the search indexes of " << file.string() << std::endl;
    const auto start = std::chrono::steady_clock::now();
    const store::SearchBuild built = store::buildSearchIndexes(*db);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "recordbook: search indexes made over " << built.books << " books in "
              << std::fixed << std::setprecision(1) << took.count() << " s" << std::defaultfloat
              << "; the log is indexed in the background" << std::endl;
  } catch (const std::exception& failure) {
    std::cerr << "recordbook: the indexes of " << file.string()
              << " could not be made: " << failure.what() << "\n";
  }
}

// Says what a service action came to; its exit status.
int told(const platform::ServiceResult& result) {
  if (!result.message.empty()) {
    (result.ok ? std::cout : std::cerr) << "recordbook: " << result.message << "\n";
  }
  return result.ok ? 0 : 1;
}

// Stops the service through the service manager and asks the other running instances to close;
// says what came of it. 0 when none is left running.
int closeOthers() {
  const int service = told(platform::stopServiceAndWait(host::kServiceName, kClosePatience));
  const platform::ClosingOutcome outcome = platform::closeOtherInstances(kClosePatience);
  if (outcome.found == 0) {
    std::cout << "recordbook: no other instance is running\n"
                 "recordbook：没有其他正在运行的实例\n";
    return service;
  }
  std::cout << "recordbook: asked " << outcome.found << " running instance(s) to close; "
            << outcome.found - outcome.left << " closed, " << outcome.left
            << " still running after " << kClosePatience.count() << " s\n"
            << "recordbook：已请求 " << outcome.found << " 个正在运行的实例退出，"
            << outcome.found - outcome.left << " 个已退出，" << outcome.left << " 个在 "
            << kClosePatience.count() << " 秒后仍在运行\n";
  return outcome.left == 0 ? service : 1;
}

// Serves with the console front until SIGINT or SIGTERM (exit status 0), or until the start
// fails (1): without a window there is no Start button to try again.
int runHeadless(const std::filesystem::path& home) {
  platform::StopRequests stopRequests;

  host::ConsoleFront front(std::cout, std::cerr);
  host::Service service(home, front);
  host::HostController controller(service.host(), front);
  front.setController(&controller);
  front.call([](host::HostController& c) { c.launch(); });
  for (;;) {
    bool stopAsked = stopRequests.waitFor(kStopPoll);
    bool closed = false;
    bool failed = false;
    front.call([&](host::HostController& c) {
      if (stopAsked) {
        c.exit();
      } else {
        c.tick();
      }
      closed = c.closed();
      failed = c.look().state == host::ServiceState::failed;
    });
    if (closed) break;
    if (failed) {
      service.host().join();
      return 1;
    }
  }
  service.host().join();
  return 0;
}

// Makes the database ready and serves from the home: with the window, or headless (also as the
// service of the service manager) until stopped.
int serve(const Options& options, int argc, char** argv) {
  std::error_code ec;
  // A new home that holds nothing yet (a service's fresh state folder) gets its tables too.
  const bool newHome = std::filesystem::is_empty(options.home, ec) && !ec;
  if (options.initDb || newHome) {
    if (!initDatabase(options.home)) return 1;
    if (options.initDb) return 0;
  }
  prepareDatabase(options.home);
  if (!host::readConfig(options.home / "webserver.ini").adminPassword) {
    std::cerr << "recordbook: warning: the built-in administrator password is in use; set "
                 "adminpassword in section [SERVER] of "
              << platform::utf8Name(options.home / "webserver.ini") << "\n";
  }
  if (!options.headless && !options.service) {
#ifdef RB_WINDOW
    if (std::optional<int> status = host::runWindowed(argc, argv, options.home)) return *status;
#else
    std::cerr << "recordbook: no control window in this build; running headless\n";
#endif
  }
  return runHeadless(options.home);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Options options;
  const std::vector<std::string> args = platform::utf8Arguments(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      platform::useConsole();
      std::cout << kUsage;
      return 0;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--init-db") {
      options.initDb = true;
    } else if (arg == "--close") {
      options.close = true;
    } else if (arg == "--install-service") {
      options.installService = true;
    } else if (arg == "--uninstall-service") {
      options.uninstallService = true;
    } else if (arg == "--service") {
      options.service = true;
    } else if (arg == "--backup" && i + 1 < args.size()) {
      options.backup = platform::pathFromUtf8(args[++i]);
    } else if (arg == "--set-admin-password" && i + 1 < args.size()) {
      options.adminPasswordFile = platform::pathFromUtf8(args[++i]);
    } else if (arg == "--home" && i + 1 < args.size()) {
      options.home = platform::pathFromUtf8(args[++i]);
    } else {
      platform::useConsole();
      std::cerr << "recordbook: unknown option " << arg << "\n" << kUsage;
      return kUsageError;
    }
  }
  if (!options.windowed() && !options.service) platform::useConsole();
  if (options.close) return closeOthers();
  if (options.uninstallService) {
    return told(platform::uninstallService(host::kServiceName, kClosePatience));
  }
  std::error_code ec;
  options.home =
      std::filesystem::absolute(options.home.empty() ? executableFolder() : options.home, ec);
  if (!std::filesystem::is_directory(options.home, ec)) {
    std::cerr << "recordbook: the home folder \"" << platform::utf8Name(options.home)
              << "\" does not exist\n";
    return kUsageError;
  }
  if (!options.backup.empty()) {
    try {
      store::backupDatabase(options.home / "vazur.db", options.backup);
    } catch (const std::exception& failure) {
      std::cerr << "recordbook: backup failed: " << failure.what() << "\n";
      return 1;
    }
    std::cout << "recordbook: " << platform::utf8Name(options.backup) << " written\n";
    return 0;
  }
  if (!options.adminPasswordFile.empty()) {
    const std::optional<std::string> bytes = host::takePasswordFile(options.adminPasswordFile);
    if (!bytes) {
      std::cerr << "recordbook: cannot read " << platform::utf8Name(options.adminPasswordFile)
                << "\n";
      return 1;
    }
    if (std::optional<std::string> refusal = host::setAdminPassword(options.home, *bytes)) {
      std::cerr << "recordbook: " << *refusal << "\n";
      return 1;
    }
    std::cout << "recordbook: 管理员密码已设置 (the administrator's password is set)\n";
    return 0;
  }
  if (options.installService) {
    return told(
        platform::installService({host::kServiceName,
                                  host::kServiceDisplayName,
                                  host::kServiceDescription,
                                  {"--service", "--home", platform::utf8Name(options.home)}}));
  }
  if (options.service) {
    // Everything after the manager has heard of the start, which it awaits only 30 s.
    const std::optional<int> status = platform::runAsService(
        host::kServiceName, [&options] { return serve(options, 0, nullptr); });
    if (status) return *status;
    platform::useConsole();
    std::cerr << "recordbook: --service is for the service manager; run --headless instead\n"
                 "recordbook：--service 仅供服务管理器使用，请改用 --headless\n";
    return kUsageError;
  }
  return serve(options, argc, argv);
}
