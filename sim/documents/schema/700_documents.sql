-- The report program's catalogue: the reports the report server lists, the
-- DBF layouts, the demo turnover the templates print and the runs the
-- templates mark.
CREATE TABLE doc_reports (
    report_id   INTEGER PRIMARY KEY,
    kind        INTEGER NOT NULL DEFAULT 0,     -- 9 treasury XML, 10 pension-fund XML
    name        TEXT NOT NULL,
    file        TEXT NOT NULL,                  -- the template's name in the client's cache
    group_name  TEXT NOT NULL DEFAULT '',
    dbf         TEXT NOT NULL DEFAULT 'N',
    dbf_prefix  TEXT NOT NULL DEFAULT '',
    print       TEXT NOT NULL DEFAULT 'Y',
    txt         TEXT NOT NULL DEFAULT 'N',
    market_id   INTEGER NOT NULL DEFAULT 0,
    sub_group   TEXT NOT NULL DEFAULT '',
    in_group    TEXT NOT NULL DEFAULT 'N',
    in_sub      TEXT NOT NULL DEFAULT 'N',
    per_part    TEXT NOT NULL DEFAULT 'N',
    xml         TEXT NOT NULL DEFAULT 'N',
    xls         TEXT NOT NULL DEFAULT 'N'
);

CREATE TABLE doc_dbf_header (
    report_id INTEGER NOT NULL,
    seq       INTEGER NOT NULL,
    name      TEXT NOT NULL,
    type      TEXT NOT NULL,
    size      INTEGER NOT NULL,
    decimals  INTEGER NOT NULL,
    col       INTEGER NOT NULL,
    PRIMARY KEY (report_id, seq)
);

CREATE TABLE doc_turnover (
    trade_date TEXT NOT NULL,
    part_id    INTEGER NOT NULL,
    issue_code TEXT NOT NULL,
    issue_name TEXT NOT NULL,
    mode_id    TEXT NOT NULL,
    qty        INTEGER NOT NULL,
    amount     REAL NOT NULL
);

CREATE TABLE doc_runs (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    report_id INTEGER NOT NULL,
    trader_id INTEGER NOT NULL
);
