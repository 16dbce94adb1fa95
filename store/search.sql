-- The keyword search indexes: for each table whose rows the keyword filter reads, an FTS5 trigram
-- index of the filtered columns (substrings of three or more characters) and the number of rows
-- that hold each substring of one and two characters. Both hold each value as LIKE compares it:
-- text only (LIKE matches no blob), cut at its first NUL, ASCII letters in lower case.
-- The book indexes are kept by triggers inside the writing transaction, whoever writes. The log
-- indexes cover exactly the events up to LogSearchMark.upto: a new event past it is left to the
-- program's catch-up, which indexes the newest events in batches (the lending transaction stays
-- as cheap as without an index); the readers scan the events past the mark with LIKE. Changes to
-- events up to the mark, whoever makes them, are followed by the triggers at once.
-- The program runs this file once, in one transaction, where a database lacks any of them (after
-- dropping the rest): the book indexes are filled from the rows already there at the end of this
-- file (their counts by the program), the log's by the catch-up. No IF NOT EXISTS on purpose.

CREATE VIRTUAL TABLE LogSearch USING fts5(CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
  content='', detail=column, columnsize=0, tokenize='trigram case_sensitive 1');
CREATE TABLE LogGram (gram TEXT PRIMARY KEY, rows INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE LogSearchMark (upto INTEGER NOT NULL);
-- Below every AutoID: no event is indexed yet.
INSERT INTO LogSearchMark (upto) VALUES (-9223372036854775807 - 1);
CREATE TRIGGER LogSearchInsert AFTER INSERT ON OperationLog
WHEN NEW.AutoID <= (SELECT upto FROM LogSearchMark) BEGIN
  INSERT INTO LogSearch (rowid, CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow)
  VALUES (NEW.AutoID,
    CASE WHEN typeof(NEW.CIDBook) = 'text' THEN lower(substr(NEW.CIDBook, 1, length(NEW.CIDBook))) END,
    CASE WHEN typeof(NEW.NameBook) = 'text' THEN lower(substr(NEW.NameBook, 1, length(NEW.NameBook))) END,
    CASE WHEN typeof(NEW.CIDOperator) = 'text' THEN lower(substr(NEW.CIDOperator, 1, length(NEW.CIDOperator))) END,
    CASE WHEN typeof(NEW.NameOperator) = 'text' THEN lower(substr(NEW.NameOperator, 1, length(NEW.NameOperator))) END,
    CASE WHEN typeof(NEW.CIDBorrow) = 'text' THEN lower(substr(NEW.CIDBorrow, 1, length(NEW.CIDBorrow))) END,
    CASE WHEN typeof(NEW.NameBorrow) = 'text' THEN lower(substr(NEW.NameBorrow, 1, length(NEW.NameBorrow))) END);
  INSERT INTO LogGram (gram, rows)
  SELECT gram, 1 FROM (SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(NEW.CIDBook) = 'text' THEN lower(substr(NEW.CIDBook, 1, length(NEW.CIDBook))) END AS v
          UNION ALL SELECT CASE WHEN typeof(NEW.NameBook) = 'text' THEN lower(substr(NEW.NameBook, 1, length(NEW.NameBook))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.CIDOperator) = 'text' THEN lower(substr(NEW.CIDOperator, 1, length(NEW.CIDOperator))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.NameOperator) = 'text' THEN lower(substr(NEW.NameOperator, 1, length(NEW.NameOperator))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.CIDBorrow) = 'text' THEN lower(substr(NEW.CIDBorrow, 1, length(NEW.CIDBorrow))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.NameBorrow) = 'text' THEN lower(substr(NEW.NameBorrow, 1, length(NEW.NameBorrow))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v))
  WHERE true
  ON CONFLICT (gram) DO UPDATE SET rows = rows + 1;
END;
CREATE TRIGGER LogSearchDelete AFTER DELETE ON OperationLog
WHEN OLD.AutoID <= (SELECT upto FROM LogSearchMark) BEGIN
  INSERT INTO LogSearch (LogSearch, rowid, CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow)
  VALUES ('delete', OLD.AutoID,
    CASE WHEN typeof(OLD.CIDBook) = 'text' THEN lower(substr(OLD.CIDBook, 1, length(OLD.CIDBook))) END,
    CASE WHEN typeof(OLD.NameBook) = 'text' THEN lower(substr(OLD.NameBook, 1, length(OLD.NameBook))) END,
    CASE WHEN typeof(OLD.CIDOperator) = 'text' THEN lower(substr(OLD.CIDOperator, 1, length(OLD.CIDOperator))) END,
    CASE WHEN typeof(OLD.NameOperator) = 'text' THEN lower(substr(OLD.NameOperator, 1, length(OLD.NameOperator))) END,
    CASE WHEN typeof(OLD.CIDBorrow) = 'text' THEN lower(substr(OLD.CIDBorrow, 1, length(OLD.CIDBorrow))) END,
    CASE WHEN typeof(OLD.NameBorrow) = 'text' THEN lower(substr(OLD.NameBorrow, 1, length(OLD.NameBorrow))) END);
  UPDATE LogGram SET rows = rows - 1 WHERE gram IN (
    SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(OLD.CIDBook) = 'text' THEN lower(substr(OLD.CIDBook, 1, length(OLD.CIDBook))) END AS v
          UNION ALL SELECT CASE WHEN typeof(OLD.NameBook) = 'text' THEN lower(substr(OLD.NameBook, 1, length(OLD.NameBook))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.CIDOperator) = 'text' THEN lower(substr(OLD.CIDOperator, 1, length(OLD.CIDOperator))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.NameOperator) = 'text' THEN lower(substr(OLD.NameOperator, 1, length(OLD.NameOperator))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.CIDBorrow) = 'text' THEN lower(substr(OLD.CIDBorrow, 1, length(OLD.CIDBorrow))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.NameBorrow) = 'text' THEN lower(substr(OLD.NameBorrow, 1, length(OLD.NameBorrow))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v));
END;
CREATE TRIGGER LogSearchUpdate AFTER UPDATE OF AutoID, CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow ON OperationLog BEGIN
  INSERT INTO LogSearch (LogSearch, rowid, CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow)
  SELECT 'delete', OLD.AutoID,
    CASE WHEN typeof(OLD.CIDBook) = 'text' THEN lower(substr(OLD.CIDBook, 1, length(OLD.CIDBook))) END,
    CASE WHEN typeof(OLD.NameBook) = 'text' THEN lower(substr(OLD.NameBook, 1, length(OLD.NameBook))) END,
    CASE WHEN typeof(OLD.CIDOperator) = 'text' THEN lower(substr(OLD.CIDOperator, 1, length(OLD.CIDOperator))) END,
    CASE WHEN typeof(OLD.NameOperator) = 'text' THEN lower(substr(OLD.NameOperator, 1, length(OLD.NameOperator))) END,
    CASE WHEN typeof(OLD.CIDBorrow) = 'text' THEN lower(substr(OLD.CIDBorrow, 1, length(OLD.CIDBorrow))) END,
    CASE WHEN typeof(OLD.NameBorrow) = 'text' THEN lower(substr(OLD.NameBorrow, 1, length(OLD.NameBorrow))) END
  WHERE OLD.AutoID <= (SELECT upto FROM LogSearchMark);
  UPDATE LogGram SET rows = rows - 1 WHERE OLD.AutoID <= (SELECT upto FROM LogSearchMark) AND gram IN (
    SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(OLD.CIDBook) = 'text' THEN lower(substr(OLD.CIDBook, 1, length(OLD.CIDBook))) END AS v
          UNION ALL SELECT CASE WHEN typeof(OLD.NameBook) = 'text' THEN lower(substr(OLD.NameBook, 1, length(OLD.NameBook))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.CIDOperator) = 'text' THEN lower(substr(OLD.CIDOperator, 1, length(OLD.CIDOperator))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.NameOperator) = 'text' THEN lower(substr(OLD.NameOperator, 1, length(OLD.NameOperator))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.CIDBorrow) = 'text' THEN lower(substr(OLD.CIDBorrow, 1, length(OLD.CIDBorrow))) END
          UNION ALL SELECT CASE WHEN typeof(OLD.NameBorrow) = 'text' THEN lower(substr(OLD.NameBorrow, 1, length(OLD.NameBorrow))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v));
  INSERT INTO LogSearch (rowid, CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow)
  SELECT NEW.AutoID,
    CASE WHEN typeof(NEW.CIDBook) = 'text' THEN lower(substr(NEW.CIDBook, 1, length(NEW.CIDBook))) END,
    CASE WHEN typeof(NEW.NameBook) = 'text' THEN lower(substr(NEW.NameBook, 1, length(NEW.NameBook))) END,
    CASE WHEN typeof(NEW.CIDOperator) = 'text' THEN lower(substr(NEW.CIDOperator, 1, length(NEW.CIDOperator))) END,
    CASE WHEN typeof(NEW.NameOperator) = 'text' THEN lower(substr(NEW.NameOperator, 1, length(NEW.NameOperator))) END,
    CASE WHEN typeof(NEW.CIDBorrow) = 'text' THEN lower(substr(NEW.CIDBorrow, 1, length(NEW.CIDBorrow))) END,
    CASE WHEN typeof(NEW.NameBorrow) = 'text' THEN lower(substr(NEW.NameBorrow, 1, length(NEW.NameBorrow))) END
  WHERE NEW.AutoID <= (SELECT upto FROM LogSearchMark);
  INSERT INTO LogGram (gram, rows)
  SELECT gram, 1 FROM (SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(NEW.CIDBook) = 'text' THEN lower(substr(NEW.CIDBook, 1, length(NEW.CIDBook))) END AS v
          UNION ALL SELECT CASE WHEN typeof(NEW.NameBook) = 'text' THEN lower(substr(NEW.NameBook, 1, length(NEW.NameBook))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.CIDOperator) = 'text' THEN lower(substr(NEW.CIDOperator, 1, length(NEW.CIDOperator))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.NameOperator) = 'text' THEN lower(substr(NEW.NameOperator, 1, length(NEW.NameOperator))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.CIDBorrow) = 'text' THEN lower(substr(NEW.CIDBorrow, 1, length(NEW.CIDBorrow))) END
          UNION ALL SELECT CASE WHEN typeof(NEW.NameBorrow) = 'text' THEN lower(substr(NEW.NameBorrow, 1, length(NEW.NameBorrow))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v))
  WHERE NEW.AutoID <= (SELECT upto FROM LogSearchMark)
  ON CONFLICT (gram) DO UPDATE SET rows = rows + 1;
END;

CREATE VIRTUAL TABLE BookSearch USING fts5(Name, CID,
  content='', detail=column, columnsize=0, tokenize='trigram case_sensitive 1');
CREATE TABLE BookGram (gram TEXT PRIMARY KEY, rows INTEGER NOT NULL) WITHOUT ROWID;
CREATE TRIGGER BookSearchInsert AFTER INSERT ON UsrList BEGIN
  INSERT INTO BookSearch (rowid, Name, CID)
  VALUES (NEW.AutoID,
    CASE WHEN typeof(NEW.Name) = 'text' THEN lower(substr(NEW.Name, 1, length(NEW.Name))) END,
    CASE WHEN typeof(NEW.CID) = 'text' THEN lower(substr(NEW.CID, 1, length(NEW.CID))) END);
  INSERT INTO BookGram (gram, rows)
  SELECT gram, 1 FROM (SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(NEW.Name) = 'text' THEN lower(substr(NEW.Name, 1, length(NEW.Name))) END AS v
          UNION ALL SELECT CASE WHEN typeof(NEW.CID) = 'text' THEN lower(substr(NEW.CID, 1, length(NEW.CID))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v))
  WHERE true
  ON CONFLICT (gram) DO UPDATE SET rows = rows + 1;
END;
CREATE TRIGGER BookSearchDelete AFTER DELETE ON UsrList BEGIN
  INSERT INTO BookSearch (BookSearch, rowid, Name, CID)
  VALUES ('delete', OLD.AutoID,
    CASE WHEN typeof(OLD.Name) = 'text' THEN lower(substr(OLD.Name, 1, length(OLD.Name))) END,
    CASE WHEN typeof(OLD.CID) = 'text' THEN lower(substr(OLD.CID, 1, length(OLD.CID))) END);
  UPDATE BookGram SET rows = rows - 1 WHERE gram IN (
    SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(OLD.Name) = 'text' THEN lower(substr(OLD.Name, 1, length(OLD.Name))) END AS v
          UNION ALL SELECT CASE WHEN typeof(OLD.CID) = 'text' THEN lower(substr(OLD.CID, 1, length(OLD.CID))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v));
END;
CREATE TRIGGER BookSearchUpdate AFTER UPDATE OF AutoID, Name, CID ON UsrList BEGIN
  INSERT INTO BookSearch (BookSearch, rowid, Name, CID)
  VALUES ('delete', OLD.AutoID,
    CASE WHEN typeof(OLD.Name) = 'text' THEN lower(substr(OLD.Name, 1, length(OLD.Name))) END,
    CASE WHEN typeof(OLD.CID) = 'text' THEN lower(substr(OLD.CID, 1, length(OLD.CID))) END);
  UPDATE BookGram SET rows = rows - 1 WHERE gram IN (
    SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(OLD.Name) = 'text' THEN lower(substr(OLD.Name, 1, length(OLD.Name))) END AS v
          UNION ALL SELECT CASE WHEN typeof(OLD.CID) = 'text' THEN lower(substr(OLD.CID, 1, length(OLD.CID))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v));
  INSERT INTO BookSearch (rowid, Name, CID)
  VALUES (NEW.AutoID,
    CASE WHEN typeof(NEW.Name) = 'text' THEN lower(substr(NEW.Name, 1, length(NEW.Name))) END,
    CASE WHEN typeof(NEW.CID) = 'text' THEN lower(substr(NEW.CID, 1, length(NEW.CID))) END);
  INSERT INTO BookGram (gram, rows)
  SELECT gram, 1 FROM (SELECT DISTINCT substr(t.v, p.key + 1, n.n) AS gram
    FROM (SELECT CASE WHEN typeof(NEW.Name) = 'text' THEN lower(substr(NEW.Name, 1, length(NEW.Name))) END AS v
          UNION ALL SELECT CASE WHEN typeof(NEW.CID) = 'text' THEN lower(substr(NEW.CID, 1, length(NEW.CID))) END) AS t,
         json_each('[' || substr(replace(printf('%.*c', length(t.v), '0'), '0', ',0'), 2) || ']') AS p,
         (SELECT 1 AS n UNION ALL SELECT 2) AS n
    WHERE p.key + n.n <= length(t.v))
  WHERE true
  ON CONFLICT (gram) DO UPDATE SET rows = rows + 1;
END;

INSERT INTO BookSearch (rowid, Name, CID)
SELECT AutoID,
  CASE WHEN typeof(Name) = 'text' THEN lower(substr(Name, 1, length(Name))) END,
  CASE WHEN typeof(CID) = 'text' THEN lower(substr(CID, 1, length(CID))) END
FROM UsrList;
