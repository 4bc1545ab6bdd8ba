-- Positions the exchange keeps for the participants: futures positions of the
-- clearing member and of its clients, securities collateral, depositors'
-- holdings, and the log of changed positions behind the positions reply.

-- The clearing member's own position in a futures contract. "Тек.СС" is the
-- group's (fut_groups).
CREATE TABLE fut_positions (
    part_id   INTEGER NOT NULL,
    issue_id  INTEGER NOT NULL,
    in_net    REAL NOT NULL DEFAULT 0,
    in_buy    REAL NOT NULL DEFAULT 0,
    in_sell   REAL NOT NULL DEFAULT 0,
    nm        REAL NOT NULL DEFAULT 0,
    in_ss     REAL NOT NULL DEFAULT 0,
    cur_net   REAL NOT NULL DEFAULT 0,
    cur_buy   REAL NOT NULL DEFAULT 0,
    cur_sell  REAL NOT NULL DEFAULT 0,
    nnm       REAL NOT NULL DEFAULT 0,
    money_lim REAL NOT NULL DEFAULT 0,
    blocked   REAL NOT NULL DEFAULT 0,
    lop       REAL NOT NULL DEFAULT 0,
    grp       INTEGER NOT NULL DEFAULT 0,
    currency  TEXT NOT NULL DEFAULT 'RUR',
    PRIMARY KEY (part_id, issue_id)
);

CREATE TABLE fut_groups (
    part_id INTEGER NOT NULL,
    grp     INTEGER NOT NULL,
    cur_ss  REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (part_id, grp)
);

-- A client's position in a futures contract (clients: fot_client); its limit
-- is in client_position_limits.
CREATE TABLE fut_client_positions (
    part_id      INTEGER NOT NULL,
    issue_id     INTEGER NOT NULL,
    client_id    INTEGER NOT NULL,
    incoming     REAL NOT NULL DEFAULT 0,
    planned      REAL NOT NULL DEFAULT 0,
    current      REAL NOT NULL DEFAULT 0,
    blocked_buy  REAL NOT NULL DEFAULT 0,
    blocked_sell REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (part_id, issue_id, client_id)
);

-- Securities that collateral the trading: trader_id 0 the participant's own
-- and its clients', otherwise the clients of a trader with role 48.
CREATE TABLE sec_positions (
    part_id   INTEGER NOT NULL,
    trader_id INTEGER NOT NULL DEFAULT 0,
    issue_id  INTEGER NOT NULL,
    in_own    REAL NOT NULL DEFAULT 0,
    in_cl     REAL NOT NULL DEFAULT 0,
    cur_own   REAL NOT NULL DEFAULT 0,
    cur_cl    REAL NOT NULL DEFAULT 0,
    pl_own    REAL NOT NULL DEFAULT 0,
    pl_cl     REAL NOT NULL DEFAULT 0,
    own_buy   REAL NOT NULL DEFAULT 0,
    own_sell  REAL NOT NULL DEFAULT 0,
    cl_buy    REAL NOT NULL DEFAULT 0,
    cl_sell   REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (part_id, trader_id, issue_id)
);

CREATE TABLE sec_depo_positions (
    part_id   INTEGER NOT NULL,
    trader_id INTEGER NOT NULL DEFAULT 0,
    issue_id  INTEGER NOT NULL,
    depo_code TEXT NOT NULL,
    incoming  REAL NOT NULL DEFAULT 0,
    current   REAL NOT NULL DEFAULT 0,
    planned   REAL NOT NULL DEFAULT 0
);

-- Every change of a participant's position in an instrument; the positions
-- reply of a connection marks those it has not told of yet.
CREATE TABLE position_changes (
    change_id INTEGER PRIMARY KEY AUTOINCREMENT,
    part_id   INTEGER NOT NULL,
    issue_id  INTEGER NOT NULL
);
