-- The common reports of the stock and currency markets: emitents, the
-- participants' client codes, the rows the report procedures answer with, and
-- the client XML report registry.
CREATE TABLE emitents (
    emit_id   INTEGER PRIMARY KEY,
    sector_id INTEGER NOT NULL,
    emit_name TEXT NOT NULL
);

CREATE TABLE part_client_codes (
    part_id INTEGER NOT NULL,
    cl_code TEXT NOT NULL,
    cl_name TEXT NOT NULL,
    PRIMARY KEY (part_id, cl_code)
);

-- One row of a report procedure's answer, columns c0.. in the order the
-- client reads them. A row answers for every report date from 01.12.2012 on;
-- a date column holding 'REP' reads as the requested report date. part_id 0,
-- sector_id 0 and emit_id 0 belong to every participant, sector and emitent; a
-- row without cl_code belongs to every client code.
CREATE TABLE common_rep_rows (
    proc      TEXT NOT NULL,
    seq       INTEGER NOT NULL,
    part_id   INTEGER NOT NULL DEFAULT 0,
    sector_id INTEGER NOT NULL DEFAULT 0,
    emit_id   INTEGER NOT NULL DEFAULT 0,
    cl_code   TEXT,
    c0,
    c1,
    c2,
    c3,
    c4,
    c5,
    c6,
    c7,
    c8,
    c9,
    c10,
    c11,
    c12,
    c13,
    c14,
    c15,
    c16,
    c17,
    c18,
    c19,
    c20,
    c21,
    c22,
    c23,
    c24,
    c25,
    c26,
    c27,
    c28,
    c29,
    c30,
    c31,
    c32,
    c33,
    c34,
    c35,
    c36,
    c37,
    c38,
    c39,
    c40,
    c41,
    c42,
    c43,
    c44,
    c45,
    c46,
    c47,
    c48,
    c49,
    c50
);

-- Who may upload client XML reports: the upload code (the size limit and the
-- user's code of the later calls), the permission flag and, when set, the
-- report id pr_ussED always gives (otherwise a new one per call).
CREATE TABLE xml_rep_users (
    login      TEXT PRIMARY KEY,
    proxy_code INTEGER NOT NULL,
    flag       TEXT NOT NULL,
    report_id  INTEGER
);

CREATE TABLE xml_reports (
    report_id INTEGER PRIMARY KEY,
    proxy_id  INTEGER NOT NULL,
    part_id   INTEGER NOT NULL,
    status    TEXT NOT NULL DEFAULT 'new', -- new, registered, stored
    file_name TEXT,
    crc32     INTEGER,
    size      INTEGER,
    lines     INTEGER,                    -- the stored lines the file was rebuilt from
    content   BLOB
);

CREATE TABLE xml_rep_lines (
    report_id INTEGER NOT NULL,
    cnt       INTEGER NOT NULL,
    data      TEXT NOT NULL,
    PRIMARY KEY (report_id, cnt)
);
