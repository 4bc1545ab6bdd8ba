-- Simulator bookkeeping.
CREATE TABLE sim_meta (
    key   TEXT PRIMARY KEY,
    value TEXT
);
