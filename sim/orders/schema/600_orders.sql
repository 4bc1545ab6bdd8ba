-- Reference answers of the order dialog's procedures.

-- get_depo_emit_sym: per instrument code, how many depository emitters it
-- has (n), the emitter code ("-" none, "+" several) and their list.
CREATE TABLE depo_emit_sym (
    sym   TEXT PRIMARY KEY,
    n     INTEGER NOT NULL,
    code  TEXT NOT NULL,
    list  TEXT NOT NULL DEFAULT ''
);

-- show_depo_lim: the МКР deposit limits of a money account.
CREATE TABLE depo_lim (
    acc_id    INTEGER NOT NULL REFERENCES accounts(acc_id),
    typ       TEXT NOT NULL,
    range_no  INTEGER NOT NULL,
    incoming  INTEGER NOT NULL,
    blocked   INTEGER NOT NULL,
    available INTEGER NOT NULL,
    mosprime  REAL NOT NULL,
    actual    TEXT NOT NULL -- yyyy-mm-dd hh:mm:ss
);

-- GetClient2Ord: the client codes a participant may name in a currency order.
CREATE TABLE client2ord (
    part_id INTEGER NOT NULL,
    market  TEXT NOT NULL,
    kod     TEXT NOT NULL
);

-- The money figures of the timed export, per participant and market.
CREATE TABLE pelm_money (
    part_id   INTEGER NOT NULL,
    market_id INTEGER NOT NULL,
    cur       REAL NOT NULL,
    beg       REAL NOT NULL,
    pl        REAL NOT NULL,
    ovdr      REAL NOT NULL
);

-- The rows of the timed export's procedure (15 columns).
CREATE TABLE pelm_info (
    row_no INTEGER PRIMARY KEY,
    name   TEXT NOT NULL,
    c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL, c6 REAL,
    t7 TEXT,
    c8 REAL, c9 REAL, c10 REAL, c11 REAL, c12 REAL, c13 REAL,
    stamp TEXT NOT NULL
);
