-- The statistics table that Zelbrun counts in. Zelbrun creates neither the
-- database nor the table; create an empty database with
--   sqlite3 statistics.mdb < hitbook.sql
CREATE TABLE Hitbook (
  Regel TEXT,
  Count INTEGER,
  MRU TEXT
);
