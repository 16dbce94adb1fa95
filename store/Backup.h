// A consistent copy of a live database file, taken with SQLite's online backup API while other
// connections (the running service) read and write it. Any thread; no shared state.
#pragma once

#include <filesystem>

namespace store {

// Copies the database `source` to `target` as one consistent snapshot. The copy is written to a
// temporary file beside `target` and renamed over it only when whole, so `target` is either the
// old file or the complete new copy. Throws DatabaseError (the temporary file removed) when
// `source` is missing or unreadable, `target` is `source` or one of its side files ("-wal",
// "-shm", "-journal") by any path or link, `target` cannot be written, or the copy fails.
void backupDatabase(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace store
