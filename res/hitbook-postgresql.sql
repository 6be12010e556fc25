-- The statistics table that Zelbrun counts in, on a PostgreSQL server (a
-- database with the server encoding UTF8). Zelbrun creates neither the
-- database nor the table; create them once with
--   createdb -E UTF8 -T template0 statistics
--   psql -d statistics -f hitbook-postgresql.sql
-- and set DatabasePath to a URI such as postgresql://user@host/statistics.
-- Every host that imports needs SELECT, INSERT and UPDATE on the table.
CREATE TABLE Hitbook (
  Regel TEXT,
  Count BIGINT,
  MRU TEXT
);
