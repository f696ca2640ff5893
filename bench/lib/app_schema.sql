-- The database as the app leaves it after opening: every column and every
-- index (the steps of app/core/store/Database.cpp, in their order). The benchmarks
-- start from it so that they measure against the app's indexes.
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS heartbeat (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  active INTEGER NOT NULL,
  idle_seconds INTEGER NOT NULL DEFAULT 0,
  app TEXT,
  app_id TEXT,
  title TEXT,
  site TEXT,
  site_url TEXT,
  tool TEXT,
  project TEXT,
  duration_ms INTEGER,
  counted INTEGER NOT NULL DEFAULT 0,
  agent_active INTEGER NOT NULL DEFAULT 0,
  branch TEXT
);
CREATE INDEX IF NOT EXISTS idx_heartbeat_ts ON heartbeat(ts);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS untracked_day (
  day TEXT NOT NULL,
  app_id TEXT NOT NULL,
  app TEXT,
  seconds INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, app_id)
);
ALTER TABLE heartbeat ADD COLUMN project_name TEXT;
ALTER TABLE heartbeat ADD COLUMN repo TEXT;
ALTER TABLE heartbeat ADD COLUMN synced INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_heartbeat_synced ON heartbeat(synced, id);
ALTER TABLE heartbeat ADD COLUMN source TEXT;
ALTER TABLE heartbeat ADD COLUMN session TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_heartbeat_event ON heartbeat(source, session, ts, title)
  WHERE source IS NOT NULL;
ALTER TABLE heartbeat ADD COLUMN inferred INTEGER NOT NULL DEFAULT 0;
