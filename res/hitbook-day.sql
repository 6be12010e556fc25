-- The per-day history of the hits, beside Hitbook. Zelbrun never creates it:
-- creating the table turns the history on, dropping it turns it off again.
--   sqlite3 statistics.mdb < hitbook-day.sql
-- Each import then adds, in the same transaction as Hitbook and the
-- processing mark, the hits of every rule per day of the log entries' own
-- dates (Day as YYYY-MM-DD). Regel is the text of the Hitbook row that took
-- the hits.
CREATE TABLE HitbookDay (
  Regel TEXT NOT NULL,
  Day TEXT NOT NULL,
  Hits INTEGER NOT NULL,
  PRIMARY KEY (Regel, Day)
) WITHOUT ROWID;
