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
