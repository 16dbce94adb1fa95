-- The indexes the pages rely on. Every CREATE statement is ... IF NOT EXISTS: the program runs this
-- file at every start, so that a database made by an older version or another tool gets them too.

-- Lookups by number; not unique, so the services' own duplicate checks give their own messages.
CREATE INDEX IF NOT EXISTS UsrListCID ON UsrList (CID);
CREATE INDEX IF NOT EXISTS OperatorsCID ON Operators (CID);
CREATE INDEX IF NOT EXISTS BorrowersCID ON Borrowers (CID);
CREATE INDEX IF NOT EXISTS OperationLogCIDBook ON OperationLog (CIDBook);
-- The book list reads its first pages in this order instead of sorting every row.
CREATE INDEX IF NOT EXISTS UsrListTimeBorrow ON UsrList (TimeBorrow);
-- The book list with a short keyword, which no trigram finds, tests the keyword on this index's
-- entries in the list's order (AutoID keeps the order of equal times) and reads from the table
-- only the rows that match. The statements name it: the planner would take the narrower index
-- above, which the count and the pages without a keyword need.
CREATE INDEX IF NOT EXISTS UsrListTimeBorrowNameCID ON UsrList (TimeBorrow, AutoID, Name, CID);
-- The report's activity picture reads one range of days.
CREATE INDEX IF NOT EXISTS OperationLogTimeOP ON OperationLog (TimeOP);
-- Who holds what: a person's number or name finds the books of the person's lendings, whose
-- newest lending the CIDBook index then finds.
CREATE INDEX IF NOT EXISTS OperationLogCIDBorrow ON OperationLog (CIDBorrow);
CREATE INDEX IF NOT EXISTS OperationLogNameBorrow ON OperationLog (NameBorrow);
-- Whether an event was undone: few rows are undo rows, so the index holds only them.
CREATE INDEX IF NOT EXISTS OperationLogUndoOf ON OperationLog (UndoOf) WHERE UndoOf IS NOT NULL;
-- A book's history finds the renumberings of its row.
CREATE INDEX IF NOT EXISTS AdminLogRow ON AdminLog (TableName, RowID);

-- The number of events, kept so that the report without a filter needs no count of the whole
-- log (store/Statements.h, kKeptLogCount). The triggers keep it for any tool's writes and rely on
-- no recursive triggers: a row that INSERT OR REPLACE or UPDATE OR REPLACE removes fires the
-- delete trigger only where those are on, so the row number it held is noted before the write
-- (LogCountReplaced) and counted off after it unless the delete trigger has done so. The count is
-- taken anew at every start, whatever wrote meanwhile without these triggers.
CREATE TABLE IF NOT EXISTS LogCount (rows INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS LogCountReplaced (AutoID INTEGER PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS LogCountBeforeInsert BEFORE INSERT ON OperationLog
WHEN EXISTS (SELECT 1 FROM OperationLog WHERE AutoID = NEW.AutoID) BEGIN
  INSERT OR IGNORE INTO LogCountReplaced (AutoID) VALUES (NEW.AutoID);
END;
CREATE TRIGGER IF NOT EXISTS LogCountInsert AFTER INSERT ON OperationLog BEGIN
  UPDATE LogCount
  SET rows = rows + 1 - EXISTS (SELECT 1 FROM LogCountReplaced WHERE AutoID = NEW.AutoID);
  DELETE FROM LogCountReplaced WHERE AutoID = NEW.AutoID;
END;
CREATE TRIGGER IF NOT EXISTS LogCountDelete AFTER DELETE ON OperationLog BEGIN
  UPDATE LogCount SET rows = rows - 1;
  DELETE FROM LogCountReplaced WHERE AutoID = OLD.AutoID;
END;
CREATE TRIGGER IF NOT EXISTS LogCountBeforeUpdate BEFORE UPDATE OF AutoID ON OperationLog
WHEN NEW.AutoID IS NOT OLD.AutoID
 AND EXISTS (SELECT 1 FROM OperationLog WHERE AutoID = NEW.AutoID) BEGIN
  INSERT OR IGNORE INTO LogCountReplaced (AutoID) VALUES (NEW.AutoID);
END;
CREATE TRIGGER IF NOT EXISTS LogCountUpdate AFTER UPDATE OF AutoID ON OperationLog
WHEN NEW.AutoID IS NOT OLD.AutoID BEGIN
  UPDATE LogCount
  SET rows = rows - EXISTS (SELECT 1 FROM LogCountReplaced WHERE AutoID = NEW.AutoID);
  DELETE FROM LogCountReplaced WHERE AutoID IN (OLD.AutoID, NEW.AutoID);
END;
DELETE FROM LogCount WHERE rowid IS NOT (SELECT min(rowid) FROM LogCount);
INSERT INTO LogCount (rows) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM LogCount);
UPDATE LogCount SET rows = (SELECT count(*) FROM OperationLog);
DELETE FROM LogCountReplaced;
