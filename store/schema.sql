-- The tables of the record-book database: the three of every version, then Borrowers, which the
-- program adds at start to a database made before it, Settings, what the service keeps of its
-- own (the administrator's chosen password, as a digest), and AdminLog, the administration log,
-- also added at start. Every column but AutoID, UndoOf, RowID and LogUpTo is text; a reader treats
-- NULL as the empty text. Running this file again changes nothing.

CREATE TABLE IF NOT EXISTS UsrList (
  AutoID INTEGER PRIMARY KEY,
  CID TEXT,
  RID TEXT,
  Name TEXT,
  Mobile TEXT,
  TimeBorrow TEXT,
  BorrowReason TEXT
);

CREATE TABLE IF NOT EXISTS Operators (
  AutoID INTEGER PRIMARY KEY,
  CID TEXT,
  Name TEXT,
  Password TEXT,
  Role TEXT NOT NULL DEFAULT 'operator'
);

CREATE TABLE IF NOT EXISTS OperationLog (
  AutoID INTEGER PRIMARY KEY,
  CIDBook TEXT,
  NameBook TEXT,
  CIDOperator TEXT,
  NameOperator TEXT,
  CIDBorrow TEXT,
  NameBorrow TEXT,
  Operation TEXT,
  TimeOP TEXT,
  BorrowReason TEXT,
  Signature TEXT,
  -- On an undo row alone: the AutoID of the event it undid. Events are never changed, so an
  -- event is undone exactly when a row names it here. Older databases get the column at start.
  UndoOf INTEGER
);

-- People who may borrow a book but own none (借阅人): the desk's lookup finds them by CID.
CREATE TABLE IF NOT EXISTS Borrowers (
  AutoID INTEGER PRIMARY KEY,
  CID TEXT,
  Name TEXT,
  Department TEXT,
  Mobile TEXT
);

CREATE TABLE IF NOT EXISTS Settings (
  Name TEXT PRIMARY KEY,
  Value TEXT
);

-- One row per change the administration made (store/AdminLog.h), written in the transaction of
-- the change; never changed or deleted. No password, one-time password or digest is ever kept
-- here, only the fact that one was set.
CREATE TABLE IF NOT EXISTS AdminLog (
  AutoID INTEGER PRIMARY KEY,
  TimeOP TEXT,
  Actor TEXT,
  Action TEXT,
  TableName TEXT,
  -- The AutoID of the changed row, where it has one.
  RowID INTEGER,
  -- The row's key (a staff number, an event's AutoID) after the change; before it for a delete.
  RowKey TEXT,
  -- On an edit that changed the key alone: the key before it.
  OldRowKey TEXT,
  OldValues TEXT,
  NewValues TEXT,
  -- The newest OperationLog event when the change was written: a renumbered book's events under
  -- its former number are those up to here.
  LogUpTo INTEGER
);
