-- Money and currency collateral of the participants, the sections of their
-- money accounts, the positions that transfer orders move money between,
-- the guarantee collateral of currency positions, the traders' limits on the
-- accounts and the status flags that tell the workstations what changed.

-- Money of an account as a whole (the account rows of the money window).
CREATE TABLE money_balance (
    acc_id   INTEGER PRIMARY KEY,
    currency TEXT NOT NULL DEFAULT 'RUR',
    beg      REAL NOT NULL DEFAULT 0,
    cur      REAL NOT NULL DEFAULT 0,
    plan     REAL NOT NULL DEFAULT 0,
    ovdr     REAL NOT NULL DEFAULT 0
);

-- Sections of an account: entry 8 is the trading section, any other entry a
-- sector of the securities market.
CREATE TABLE money_sections (
    sect_key INTEGER PRIMARY KEY,
    acc_id   INTEGER NOT NULL,
    entry    INTEGER NOT NULL,
    beg      REAL NOT NULL DEFAULT 0,
    cur      REAL NOT NULL DEFAULT 0,
    plan     REAL NOT NULL DEFAULT 0,
    ovdr     REAL NOT NULL DEFAULT 0,
    blocked  REAL NOT NULL DEFAULT 0,
    UNIQUE (acc_id, entry)
);

-- Group of the money window per market.
CREATE TABLE money_groups (
    market_id INTEGER PRIMARY KEY,
    title     TEXT NOT NULL
);

-- Currency money per sector; a row with a position code is a position that
-- transfer orders of the sector move money between.
CREATE TABLE currency_money (
    row_id      INTEGER PRIMARY KEY,
    part_id     INTEGER NOT NULL,
    sector_id   INTEGER NOT NULL,
    text        TEXT NOT NULL,            -- up to 12
    code        TEXT NOT NULL,            -- up to 5, the row's key
    account     TEXT NOT NULL DEFAULT '',
    beg         REAL NOT NULL DEFAULT 0,
    cur         REAL NOT NULL DEFAULT 0,
    plan        REAL NOT NULL DEFAULT 0,
    ovdr        REAL NOT NULL DEFAULT 0,
    group_id    INTEGER NOT NULL,
    group_title TEXT NOT NULL,
    position    TEXT,                     -- up to 12; NULL: no position
    descr       TEXT NOT NULL DEFAULT ''
);

-- Board of an instrument ("TRAN": transfers between positions).
CREATE TABLE instrument_boards (
    issue_id INTEGER PRIMARY KEY,
    board    TEXT NOT NULL
);

-- Guarantee collateral of a participant's currency position per instrument.
CREATE TABLE go_positions (
    part_id      INTEGER NOT NULL,
    issue_id     INTEGER NOT NULL,
    currency     TEXT NOT NULL,
    beg          REAL NOT NULL DEFAULT 0,
    cur          REAL NOT NULL DEFAULT 0,
    beg_blocked  REAL NOT NULL DEFAULT 0,  -- currency blocked at the start of the day
    rate         REAL NOT NULL DEFAULT 0,
    norm         TEXT NOT NULL DEFAULT '',
    rub_blocked  REAL NOT NULL DEFAULT 0,  -- blocked now
    cur_blocked  REAL NOT NULL DEFAULT 0,
    rub_required REAL NOT NULL DEFAULT 0,  -- required as calculated
    cur_required REAL NOT NULL DEFAULT 0,  -- the upper bound of the currency blocked
    rub_avail    REAL NOT NULL DEFAULT 0,  -- collateral available
    cur_avail    REAL NOT NULL DEFAULT 0,
    unit_rate    REAL NOT NULL DEFAULT 0,  -- roubles one blocked currency unit saves
    state        INTEGER NOT NULL DEFAULT 1, -- -1 trading closed, 0 active orders
    PRIMARY KEY (part_id, issue_id)
);

-- The traders of the participants as the traders' limits read them: one
-- person per trader, one system key per trader (the trader's id).
CREATE VIEW proxy AS
    SELECT t.trader_id + 100000 AS proxy_id, t.part_id AS part_id, coalesce(n.l_name, t.name) AS l_name
    FROM traders t LEFT JOIN trader_names n ON n.trader_id = t.trader_id;
CREATE VIEW proxy_sys AS
    SELECT trader_id AS proxy_sys_id, trader_id + 100000 AS proxy_id, '+' AS pr_code, 1 AS sys_id FROM traders;

-- A trader's limit on an account: incoming, planned and current.
ALTER TABLE proxy_account ADD COLUMN beg_own REAL NOT NULL DEFAULT 0;
ALTER TABLE proxy_account ADD COLUMN pl_own REAL NOT NULL DEFAULT 0;
ALTER TABLE proxy_account ADD COLUMN cur_own REAL NOT NULL DEFAULT 0;

-- Status flags due to the workstations of a participant.
CREATE TABLE collateral_notices (
    notice_id INTEGER PRIMARY KEY,
    part_id   INTEGER NOT NULL,
    flags     INTEGER NOT NULL
);
