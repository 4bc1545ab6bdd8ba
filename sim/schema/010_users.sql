-- Participants of the exchange and their traders. The exchange keeps only the
-- 12-character password code of each user, never the password.
CREATE TABLE participants (
    part_id  INTEGER PRIMARY KEY,
    code     TEXT NOT NULL UNIQUE,   -- participant code, e.g. "MC0001"
    name     TEXT NOT NULL
);

CREATE TABLE traders (
    trader_id  INTEGER PRIMARY KEY,
    part_id    INTEGER NOT NULL REFERENCES participants(part_id),
    login      TEXT NOT NULL UNIQUE,  -- compared without regard to case
    digest     TEXT NOT NULL,         -- the 12-character password code
    name       TEXT NOT NULL,
    is_chief   INTEGER NOT NULL DEFAULT 0,
    blocked    INTEGER NOT NULL DEFAULT 0,
    cert_serial TEXT                  -- serial of the user's certificate (demo PKI), lowercase hex
);
