-- SQL relay: the instrument reference list (v8_IssueList) and tables that the
-- relay's own statements read.

-- Instruments as the reference list shows them. The list reads the view, so
-- pointing it at the market's instrument tables needs only a new view.
CREATE TABLE relay_issues (
    issue_id      INTEGER PRIMARY KEY,
    code          TEXT NOT NULL,
    issuer        TEXT,
    volume        REAL,       -- issue volume
    nominal       REAL,
    issue_date    TEXT,       -- yyyy-mm-dd
    maturity_date TEXT,
    cutoff_price  REAL,
    wavg_price    REAL,
    group_key     INTEGER,
    group_title   TEXT
);

CREATE VIEW sqlrelay_issue_list AS
    SELECT issue_id, code, issuer, volume, nominal, issue_date, maturity_date, cutoff_price, wavg_price,
           group_key, group_title
    FROM relay_issues;

-- One row per column type the client reads (tests and the demo).
CREATE TABLE relay_probe (
    id      INTEGER PRIMARY KEY,
    name    TEXT,
    qty     INTEGER,
    price   REAL,
    amount  REAL,
    born    TEXT,   -- yyyy-mm-dd
    at_time TEXT,   -- hh:mm:ss
    stamp   TEXT,   -- yyyy-mm-dd hh:mm:ss.zzz
    note    TEXT
);

-- Calls of procedures with side effects.
CREATE TABLE relay_counter (
    name  TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
