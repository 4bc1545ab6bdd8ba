-- Swap orders (sell one security, buy another) and bunches of futures
-- instruments proposed between two participants.

CREATE TABLE swap_orders (
    order_no    INTEGER PRIMARY KEY,
    trader_id   INTEGER NOT NULL,
    part_id     INTEGER NOT NULL,
    sale_issue  INTEGER NOT NULL,   -- instrument id of the sale leg
    buy_issue   INTEGER NOT NULL,   -- instrument id of the buy leg
    price       REAL NOT NULL,
    price_swap  REAL NOT NULL,
    rest        INTEGER NOT NULL,
    rest_swap   INTEGER NOT NULL,
    amount      REAL NOT NULL DEFAULT 0,
    sum_swap    REAL NOT NULL DEFAULT 0,
    account_id  INTEGER NOT NULL DEFAULT 0,
    client_id   INTEGER NOT NULL DEFAULT 0,
    trd_acc     TEXT NOT NULL DEFAULT '',
    client_code TEXT NOT NULL DEFAULT '',
    comment     TEXT NOT NULL DEFAULT '',
    time        TEXT NOT NULL DEFAULT '',
    md          TEXT NOT NULL DEFAULT 't',
    state       TEXT NOT NULL DEFAULT 'N', -- N open, M matched, W withdrawn
    seq         INTEGER NOT NULL DEFAULT 0
);

-- A bunch (kind 'b', bunch_no 0) and its contract orders (kind 'g', bunch_no
-- the bunch). State of the bunch: X new, Y posted, A accepted, R refused,
-- D withdrawn; a contract is D when withdrawn, else it follows its bunch.
CREATE TABLE bunch_orders (
    order_no     INTEGER PRIMARY KEY,
    bunch_no     INTEGER NOT NULL DEFAULT 0,
    kind         TEXT NOT NULL,
    trader_id    INTEGER NOT NULL,
    owner_part   INTEGER NOT NULL,
    counter_part INTEGER NOT NULL,
    issue_id     INTEGER NOT NULL,
    side         TEXT NOT NULL DEFAULT 'X',
    price        REAL NOT NULL DEFAULT 0,
    qty          INTEGER NOT NULL DEFAULT 0,
    client_id    INTEGER NOT NULL DEFAULT 0,
    client_code  TEXT NOT NULL DEFAULT '',
    hedge        TEXT NOT NULL DEFAULT 's',
    hedge_date   TEXT NOT NULL DEFAULT '',
    comment      TEXT NOT NULL DEFAULT '',
    time         TEXT NOT NULL DEFAULT '',
    state        TEXT NOT NULL DEFAULT 'X',
    seq          INTEGER NOT NULL DEFAULT 0
);
