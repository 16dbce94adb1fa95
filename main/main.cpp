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

#include "Application.h"
#include "ConsoleFront.h"
#include "Host.h"
#include "HostController.h"
#include "platform/Arguments.h"
#include "platform/Files.h"
#include "platform/StopRequests.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "store/Schema.h"
#ifdef RB_WINDOW
#include "window/WindowMain.h"
#endif

namespace {

// In English and in Chinese, line by line: the console may be either reader's.
constexpr const char* kUsage =
    "usage: recordbook [--home DIR] [--headless] [--init-db] [--backup FILE]\n"
    "用法：recordbook [--home 文件夹] [--headless] [--init-db] [--backup 文件]\n"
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
    "  --help       print this text\n"
    "               显示本说明\n";

constexpr int kUsageError = 2;
constexpr std::chrono::milliseconds kStopPoll{200};

struct Options {
  std::filesystem::path home;
  bool headless = false;
  bool initDb = false;
  std::filesystem::path backup;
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

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Options options;
  const std::vector<std::string> args = platform::utf8Arguments(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--init-db") {
      options.initDb = true;
    } else if (arg == "--backup" && i + 1 < args.size()) {
      options.backup = platform::pathFromUtf8(args[++i]);
    } else if (arg == "--home" && i + 1 < args.size()) {
      options.home = platform::pathFromUtf8(args[++i]);
    } else {
      std::cerr << "recordbook: unknown option " << arg << "\n" << kUsage;
      return kUsageError;
    }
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
  if (!options.headless) {
#ifdef RB_WINDOW
    if (std::optional<int> status = host::runWindowed(argc, argv, options.home)) return *status;
#else
    std::cerr << "recordbook: no control window in this build; running headless\n";
#endif
  }
  return runHeadless(options.home);
}
