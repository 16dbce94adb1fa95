#include "store/WriteTransaction.h"

namespace store {

WriteTransaction::WriteTransaction(Database& db) : db_(db) { db_.beginWrite(); }

WriteTransaction::~WriteTransaction() {
  if (committed_) return;
  try {
    db_.rollback();
  } catch (...) {
    // Nothing may leave a destructor. A connection that cannot roll back is closed by its owner,
    // and closing rolls back (the pool does so for the connections it lends).
  }
}

void WriteTransaction::commit() {
  db_.commit();
  committed_ = true;
}

}  // namespace store
