/*
 * Wraps one SQLite connection: it opens and configures the file, runs SQL and turns result rows
 * into JSON objects or plain texts. A query passes through prepare(), which finds or compiles the
 * statement in the cache, then bind() and a step loop, while a StatementUse guard returns the
 * statement clean to the cache. execScript() goes around the cache and compiles each statement for
 * a single run. Failures reported by SQLite leave as DatabaseError, mostly through fail(). Write
 * transactions may also hold a gate shared with other connections, from beginWrite() until
 * commit(), rollback() or destruction.
 */
#include "store/Database.h"

#include <sqlite3.h>

#include <charconv>
#include <utility>

namespace store {

namespace {

// Keeps a cached statement clean for its next use: resets it and drops its bindings when the call
// that uses it ends, normally or by an exception, so no bound text outlives the call.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  // The reset comes first because it ends the run and lets go of the read lock an unfinished query
  // holds. It does not drop bindings, hence the second call.
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  sqlite3_stmt* get() const { return statement_; }

 private:
  // Not owned: the connection's statement cache finalizes it.
  sqlite3_stmt* statement_;
};

// Decides whether text after the first statement matters. "SELECT 1; " passes; a comment after the
// semicolon does not.
bool onlyBlanks(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
  }
  return true;
}

Row readRow(sqlite3_stmt* statement) {
  // Made an object at once, so a row of nothing but NULLs is {} and not a JSON null.
  Row row = Row::object();
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    if (name == nullptr) throw DatabaseError("out of memory", SQLITE_NOMEM);
    // Columns with the same name share one key: the last one that is not NULL wins, so a query
    // that needs both must rename one with AS.
    switch (sqlite3_column_type(statement, i)) {
      case SQLITE_INTEGER:
        row[name] = static_cast<std::int64_t>(sqlite3_column_int64(statement, i));
        break;
      case SQLITE_FLOAT:
        row[name] = sqlite3_column_double(statement, i);
        break;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        // The length is asked for after the text, when it counts the UTF-8 bytes; passing it keeps
        // any zero bytes inside the text.
        row[name] = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
        break;
      }
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
        // SQLite gives a null pointer for an empty blob, which must not reach the string
        // constructor.
        row[name] = size == 0 ? std::string() : std::string(bytes, size);
        break;
      }
      default:  // NULL: the column is left out of the row
        break;
    }
  }
  return row;
}

}  // namespace

void Database::CloseConnection::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void Database::FinalizeStatement::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

std::unique_ptr<Database> Database::openDatabase(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the check, because SQLite usually hands out a handle even when the open fails,
  // and that handle must be closed as well.
  ConnectionPtr connection(raw);
  if (rc != SQLITE_OK) {
    const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw DatabaseError(message + ": " + file.string(), rc);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMillis);
  // Write-ahead log: a commit appends to the log instead of rewriting pages through a rollback
  // journal, and readers never wait for a writer. FULL syncs the log at every commit, so a
  // change that was answered as done is on disk. A file that is no database (or cannot take the
  // log) keeps its mode; its first statement reports the fault.
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // Unlike the WAL mode, which the file remembers, this setting belongs to the connection and has
  // to be made at each open.
  sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  // The search indexes' triggers gather each event's pieces in small temporary sets; in files
  // (the library's default) they cost ten times what they do in memory.
  sqlite3_exec(raw, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  return std::make_unique<Database>(OpenKey{}, std::move(connection));
}

Database::Database(OpenKey, ConnectionPtr connection) : connection_(std::move(connection)) {}

// Uses sqlite3_exec instead of exec(), which can throw. The body runs before the members are
// destroyed, so the gate, if held, is freed only after the rollback.
Database::~Database() {
  // A request that ends in the middle of a lending must leave no trace of it.
  if (inTransaction()) sqlite3_exec(connection_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// The header names the code without including sqlite3.h; this keeps the two equal.
static_assert(kStoppedCode == SQLITE_INTERRUPT);

void Database::stopWhen(std::function<bool()> stop) {
  stop_ = std::move(stop);
  if (!stop_) {
    sqlite3_progress_handler(connection_.get(), 0, nullptr, nullptr);
    return;
  }
  // SQLite keeps this pointer, so the object must stay at its address. stop_ runs in the middle of
  // a statement and must not use this connection; a result of 1 interrupts the statement, and that
  // includes COMMIT and ROLLBACK.
  sqlite3_progress_handler(
      connection_.get(), kStepsBetweenStopChecks,
      [](void* self) { return static_cast<Database*>(self)->stop_() ? 1 : 0; }, this);
}

std::int64_t Database::pagesRead() const {
  std::int64_t pages = 0;
  // A page request is either a hit or a miss, so 90 hits and 10 misses make 100 whatever was
  // cached. The final 0 leaves the counters running; the cost of one query is the difference
  // between two calls.
  for (const int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(connection_.get(), counter, &current, &highest, 0);
    pages += current;
  }
  return pages;
}

// Call it right after the failing call: the next one on this connection may replace the error. The
// message is copied into the exception before StatementUse resets the statement.
void Database::fail() const {
  throw DatabaseError(sqlite3_errmsg(connection_.get()),
                      sqlite3_extended_errcode(connection_.get()));
}

// The key is the exact text and entries stay as long as the connection, so changing values belong
// in Params, not in the SQL. The returned pointer is the cache's and must not be finalized by the
// caller.
sqlite3_stmt* Database::prepare(std::string_view sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) return found->second.get();

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(connection_.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  StatementPtr statement(raw);
  if (rc != SQLITE_OK) fail();
  // Only one statement per text: the rest would silently never run.
  if (statement == nullptr || !onlyBlanks(tail, sql.data() + sql.size())) {
    throw DatabaseError("expected exactly one statement: " + std::string(sql), SQLITE_MISUSE);
  }
  return statements_.emplace(std::string(sql), std::move(statement)).first->second.get();
}

void Database::bind(sqlite3_stmt* statement, const Params& params) const {
  const int expected = sqlite3_bind_parameter_count(statement);
  // SQLite would read a parameter left unbound as NULL without complaint, so a wrong count is
  // refused before anything runs.
  if (expected != static_cast<int>(params.size())) {
    throw DatabaseError("statement takes " + std::to_string(expected) + " parameters, " +
                            std::to_string(params.size()) + " given: " + sqlite3_sql(statement),
                        SQLITE_MISUSE);
  }
  for (int i = 0; i < expected; ++i) {
    const Param& param = params[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    if (const auto* integer = std::get_if<std::int64_t>(&param)) {
      // SQLite numbers parameters from 1: params[0] goes to parameter 1.
      rc = sqlite3_bind_int64(statement, i + 1, *integer);
    } else if (const auto* real = std::get_if<double>(&param)) {
      rc = sqlite3_bind_double(statement, i + 1, *real);
    } else if (const auto* text = std::get_if<std::string>(&param)) {
      // SQLITE_STATIC: the text outlives the binding, which StatementUse clears before returning.
      rc = sqlite3_bind_text64(statement, i + 1, text->data(), text->size(), SQLITE_STATIC,
                               SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(statement, i + 1);
    }
    if (rc != SQLITE_OK) fail();
  }
}

std::vector<Row> Database::getTable(std::string_view sql, const Params& params) {
  StatementUse use(prepare(sql));
  bind(use.get(), params);
  std::vector<Row> rows;
  for (;;) {
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) return rows;
    if (rc != SQLITE_ROW) fail();
    rows.push_back(readRow(use.get()));
  }
}

// The statement is still in mid-run while each is called. The callback must not run the same SQL
// text on this connection, because it would get this very statement from the cache and reset it.
void Database::forEachRow(std::string_view sql, const Params& params,
                          const std::function<void(const Row&)>& each) {
  StatementUse use(prepare(sql));
  bind(use.get(), params);
  for (;;) {
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail();
    each(readRow(use.get()));
  }
}

void Database::forEachRowTexts(std::string_view sql, const Params& params,
                               const std::function<void(std::span<const std::string_view>)>& each) {
  StatementUse use(prepare(sql));
  bind(use.get(), params);
  const int columns = sqlite3_column_count(use.get());
  std::vector<std::string_view> texts(static_cast<std::size_t>(columns));
  // Backing store for the numbers that texts points into. Both vectors keep their size, so the
  // strings stay in place and their buffers are reused from row to row.
  std::vector<std::string> numbers(static_cast<std::size_t>(columns));
  for (;;) {
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail();
    for (int i = 0; i < columns; ++i) {
      std::string_view& text = texts[static_cast<std::size_t>(i)];
      std::string& number = numbers[static_cast<std::size_t>(i)];
      switch (sqlite3_column_type(use.get(), i)) {
        case SQLITE_INTEGER: {
          // The longest value, -9223372036854775808, has 20 characters, so the conversion cannot
          // run out of room.
          char digits[24];
          const auto written =
              std::to_chars(digits, digits + sizeof digits,
                            static_cast<std::int64_t>(sqlite3_column_int64(use.get(), i)));
          number.assign(digits, written.ptr);
          // Taken after the assignment, which may move the string's buffer.
          text = number;
          break;
        }
        case SQLITE_FLOAT:
          number = Value(sqlite3_column_double(use.get(), i)).dump();
          text = number;
          break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          // The blob form reads both without a conversion; an empty one may be a null pointer.
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(use.get(), i));
          const auto size = static_cast<std::size_t>(sqlite3_column_bytes(use.get(), i));
          text = size == 0 ? std::string_view() : std::string_view(bytes, size);
          break;
        }
        default:
          text = {};
          break;
      }
    }
    each(texts);
  }
}

std::optional<Row> Database::stepQuery(std::string_view sql, const Params& params) {
  StatementUse use(prepare(sql));
  bind(use.get(), params);
  const int rc = sqlite3_step(use.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail();
  // The row is copied out before the guard's destructor resets the statement, which would end
  // SQLite's column memory.
  return readRow(use.get());
}

// Steps until done and discards any rows, so a statement that does return some still runs to its
// end.
void Database::exec(std::string_view sql, const Params& params) {
  StatementUse use(prepare(sql));
  bind(use.get(), params);
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(use.get());
  if (rc != SQLITE_DONE) fail();
}

void Database::execScript(std::string_view sql) {
  const char* next = sql.data();
  const char* const end = sql.data() + sql.size();
  while (next != end) {
    sqlite3_stmt* raw = nullptr;
    // Moves next past the statement just compiled. Each one is compiled only after the one before
    // has run, so it can use a table that was just created. After a failure the earlier statements
    // stay in effect unless the caller has a transaction open.
    const int rc =
        sqlite3_prepare_v3(connection_.get(), next, static_cast<int>(end - next), 0, &raw, &next);
    StatementPtr statement(raw);
    if (rc != SQLITE_OK) fail();
    if (statement == nullptr) break;  // only blanks and comments were left
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) step = sqlite3_step(statement.get());
    if (step != SQLITE_DONE) fail();
  }
}

// A plain BEGIN takes no lock yet; the snapshot is fixed by the first statement that reads.
void Database::beginRead() { exec("BEGIN"); }

// Takes the gate first and SQLite's write lock second. The gate orders only the connections that
// share it, so BEGIN IMMEDIATE can still meet another writer.
void Database::beginWrite() {
  if (gate_ != nullptr && !writing_.owns_lock()) {
    std::unique_lock waited(*gate_, std::chrono::milliseconds(kBusyTimeoutMillis));
    // The same code as SQLite's own lock failure, so callers handle both alike.
    if (!waited.owns_lock()) throw DatabaseError("database is locked", SQLITE_BUSY);
    writing_ = std::move(waited);
  }
  try {
    exec("BEGIN IMMEDIATE");
  } catch (...) {
    // No transaction was begun, so no commit or rollback would follow to free the gate for the
    // other writers.
    if (writing_.owns_lock()) writing_.unlock();
    throw;
  }
}

// When COMMIT throws, the gate stays held, since the transaction may still be open; the caller
// then has to roll back.
void Database::commit() {
  exec("COMMIT");
  if (writing_.owns_lock()) writing_.unlock();
}

void Database::rollback() {
  if (inTransaction()) exec("ROLLBACK");
  // Also reached when SQLite has already ended the transaction by itself, so the gate is not left
  // locked.
  if (writing_.owns_lock()) writing_.unlock();
}

bool Database::checkpoint() {
  return sqlite3_wal_checkpoint_v2(connection_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                   nullptr) == SQLITE_OK;
}

// SQLite turns autocommit off at BEGIN and on again when the transaction ends, including a
// rollback of its own after an error.
bool Database::inTransaction() const { return sqlite3_get_autocommit(connection_.get()) == 0; }

}  // namespace store
