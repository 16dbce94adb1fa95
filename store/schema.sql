-- The tables of the record-book database: the three the pages share, and Settings, what the
-- service keeps of its own (the administrator's chosen password, as a digest). Every column but
-- AutoID is text; a reader treats NULL as the empty text. Running this file again changes
-- nothing.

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
  Password TEXT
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
  Signature TEXT
);

CREATE TABLE IF NOT EXISTS Settings (
  Name TEXT PRIMARY KEY,
  Value TEXT
);
