// A write transaction on one connection, ended by its scope: begun (with the write lock) when
// made, rolled back when it ends uncommitted, whatever ends it (a return, a refusal, an
// exception). Used on the connection's thread only, like the connection.
#pragma once

#include "store/Database.h"

namespace store {

class WriteTransaction {
 public:
  // Begins the transaction (Database::beginWrite); throws DatabaseError when it cannot.
  explicit WriteTransaction(Database& db);
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  // Rolls back unless commit() was called.
  ~WriteTransaction();

  // Commits; what was written is then on disk. Throws DatabaseError when the commit fails, and
  // the transaction is then rolled back when it ends.
  void commit();

 private:
  Database& db_;
  bool committed_ = false;
};

}  // namespace store
