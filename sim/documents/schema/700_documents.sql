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

-- The days a trader marked as unloaded (a template's statement run after its
-- dialog, with an integer, a date and a float parameter).
CREATE TABLE doc_day_marks (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    report_id  INTEGER NOT NULL,
    trader_id  INTEGER NOT NULL,
    trade_date TEXT NOT NULL,
    share      REAL
);

-- The registers the treasury's and the pension fund's templates select
-- (their columns in the order the templates' "Query" gives them), the
-- documents' numbers per list and trader, and the workbook layouts.
CREATE TABLE doc_xml_trd (
    rec_id INTEGER PRIMARY KEY, part_id INTEGER NOT NULL, trade_date TEXT NOT NULL, finstr TEXT NOT NULL,
    sector TEXT, firm_code TEXT, part_name TEXT, part_code TEXT, reg_time TEXT, sel_time TEXT, deal_num INTEGER,
    price REAL, yield REAL, quant REAL, volume REAL, exec_date TEXT, term INTEGER, acceptor_name TEXT,
    acceptor TEXT, offerer_name TEXT, offerer TEXT, note TEXT, repaym_date TEXT, deal_type TEXT, interest REAL,
    currency TEXT
);

CREATE TABLE doc_xml_ord (
    rec_id INTEGER PRIMARY KEY, part_id INTEGER NOT NULL, trade_date TEXT NOT NULL, finstr TEXT NOT NULL,
    sector TEXT, firm_code TEXT, part_name TEXT, part_code TEXT, last_time TEXT, reg_time TEXT, price REAL,
    yield REAL, quant REAL, volume REAL, term INTEGER, side TEXT, account TEXT, client_code TEXT, note TEXT,
    exec_date TEXT, repaym_date TEXT, status TEXT, currency TEXT
);

CREATE TABLE doc_docids (
    doctype   TEXT NOT NULL,
    trader_id INTEGER NOT NULL,
    last_id   INTEGER NOT NULL DEFAULT 0,
    refused   INTEGER NOT NULL DEFAULT 0,  -- 1: the next numbers are refused
    last_date TEXT,                        -- the moment the client sent last
    PRIMARY KEY (doctype, trader_id)
);

CREATE TABLE doc_xls_header (
    report_id INTEGER NOT NULL,
    seq       INTEGER NOT NULL,
    title     TEXT NOT NULL,
    type      TEXT NOT NULL,
    width     INTEGER NOT NULL,
    PRIMARY KEY (report_id, seq)
);

CREATE TABLE doc_xls_rows (
    part_id   INTEGER NOT NULL,
    code      TEXT NOT NULL,
    name      TEXT NOT NULL,
    qty       INTEGER,
    amount    REAL,
    extra     TEXT
);
