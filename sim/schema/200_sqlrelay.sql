-- SQL relay: the instrument reference list (v8_IssueList) and tables that the
-- relay's own statements read.

-- Reference data of instruments that the trading tables do not carry.
CREATE TABLE relay_issue_info (
    issue_id     INTEGER PRIMARY KEY REFERENCES instruments(issue_id),
    issuer       TEXT,
    volume       REAL,       -- issue volume
    issue_date   TEXT,       -- yyyy-mm-dd
    cutoff_price REAL,
    wavg_price   REAL
);

-- The reference list: every instrument of the market, grouped by sector.
CREATE VIEW sqlrelay_issue_list AS
    SELECT i.issue_id AS issue_id, i.code AS code, COALESCE(r.issuer, i.name) AS issuer, r.volume AS volume,
           i.nominal AS nominal, r.issue_date AS issue_date,
           CASE WHEN i.maturity LIKE '__.__.____'
                THEN substr(i.maturity, 7, 4) || '-' || substr(i.maturity, 4, 2) || '-' || substr(i.maturity, 1, 2)
           END AS maturity_date,
           r.cutoff_price AS cutoff_price, r.wavg_price AS wavg_price, i.sector_id AS group_key,
           s.name AS group_title
    FROM instruments i
    JOIN sectors s ON s.sector_id = i.sector_id
    LEFT JOIN relay_issue_info r ON r.issue_id = i.issue_id;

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
