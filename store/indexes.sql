-- The indexes the pages rely on. Every statement is CREATE ... IF NOT EXISTS: the program runs this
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
