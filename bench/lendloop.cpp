// The reference for lending: the same immediate transactions as the lending services (state
// read, UsrList change, log row, commit), run by N threads straight on SQLite, each thread on its
// own connection and its own books, in the journal mode the database file already has, with
// synchronous=FULL. Prints the journal mode and the lend+return pairs per second.
//
//   lendloop DB THREADS SECONDS BOOKS_PER_THREAD
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "store/Statements.h"

namespace {

namespace sql = store::sql;

struct Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* state = nullptr;
  sqlite3_stmt* lend = nullptr;
  sqlite3_stmt* takeBack = nullptr;
  sqlite3_stmt* logLend = nullptr;
  sqlite3_stmt* logReturn = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
};

// A lock wait that outlasted the busy time-out; the server would answer that request with its
// failing-page reply, so the loop counts it and goes on.
struct Busy {};

void check(int rc, sqlite3* db) {
  if ((rc & 0xff) == SQLITE_BUSY) throw Busy{};
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

sqlite3_stmt* prepare(sqlite3* db, std::string_view text) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &s, nullptr),
        db);
  return s;
}

void bindText(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void run(sqlite3_stmt* s, sqlite3* db) {
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  sqlite3_reset(s);
  check(rc, db);
}

Connection open(const char* file) {
  Connection c;
  check(sqlite3_open_v2(file, &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), c.db);
  sqlite3_busy_timeout(c.db, 2000);
  check(sqlite3_exec(c.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), c.db);
  // As the server's connections: the search triggers' temporary sets stay in memory.
  check(sqlite3_exec(c.db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr), c.db);
  c.state = prepare(c.db, sql::kBookState);
  c.lend = prepare(c.db, sql::kLendOut);
  c.takeBack = prepare(c.db, sql::kTakeBack);
  c.logLend = prepare(c.db, sql::kLogLending);
  c.logReturn = prepare(c.db, sql::kLogReturn);
  c.begin = prepare(c.db, "BEGIN IMMEDIATE");
  c.commit = prepare(c.db, "COMMIT");
  return c;
}

std::string now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// One lending (or return) of `book`, like the service does it.
void event(Connection& c, const std::string& book, bool lending) {
  run(c.begin, c.db);
  bindText(c.state, 1, book);
  const int rc = sqlite3_step(c.state);
  sqlite3_reset(c.state);
  check(rc, c.db);
  const std::string time = now();
  sqlite3_stmt* change = lending ? c.lend : c.takeBack;
  if (lending) {
    bindText(change, 1, time);
    bindText(change, 2, "bench");
    bindText(change, 3, book);
  } else {
    bindText(change, 1, book);
  }
  run(change, c.db);
  sqlite3_stmt* log = lending ? c.logLend : c.logReturn;
  const std::string fields[] = {book, "name", "1000000001", "bench", "1234567890", "borrower",
                                lending ? std::string(sql::kOperationLend)
                                        : std::string(sql::kOperationReturn),
                                time};
  int i = 1;
  for (const auto& f : fields) bindText(log, i++, f);
  if (lending) bindText(log, i++, "bench");
  bindText(log, i, "0123456789ABCDEF0123456789ABCDEF");
  run(log, c.db);
  run(c.commit, c.db);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lendloop DB THREADS SECONDS BOOKS_PER_THREAD\n");
    return 2;
  }
  const char* file = argv[1];
  const int threads = std::atoi(argv[2]);
  const auto seconds = std::chrono::seconds(std::atoi(argv[3]));
  const int books = std::atoi(argv[4]);

  Connection probe = open(file);
  sqlite3_stmt* mode = prepare(probe.db, "PRAGMA journal_mode");
  check(sqlite3_step(mode), probe.db);
  std::printf("journal_mode %s\n", sqlite3_column_text(mode, 0));
  sqlite3_finalize(mode);

  std::atomic<long> pairs{0};
  std::atomic<long> busy{0};
  const auto end = std::chrono::steady_clock::now() + seconds;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      Connection c;
      for (;;) {
        try {
          c = open(file);
          break;
        } catch (const Busy&) {
          if (c.db) sqlite3_close_v2(c.db);  // statements prepared so far go with it
          c = Connection{};
        }
      }
      for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        char book[16];
        std::snprintf(book, sizeof book, "B%06ld", t * books + n % books);
        try {
          event(c, book, true);
          event(c, book, false);
          ++pairs;
        } catch (const Busy&) {
          sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
          ++busy;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  std::printf("busy %ld\n", busy.load());
  std::printf("pairs/s %.1f\n", static_cast<double>(pairs) / static_cast<double>(seconds.count()));
}
