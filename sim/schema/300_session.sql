-- Session loading of the workstation: the trading day, the users' rights per
-- sector, the reference lists (conditions, participants, accounts, deponents,
-- guarantee lists, REPO contracts and pairs, outside firms) and the
-- exchange's error catalogue. Rows that belong to a participant or a trader
-- are always read for the trader and participant of the logged-in session.

-- Trading days; the workstation reads the newest row in mode "t". "today"
-- NULL: the system is not in the trading state.
CREATE TABLE sys_state (
    id       INTEGER PRIMARY KEY,
    dat      TEXT,               -- yyyy-mm-dd
    mode     TEXT NOT NULL,
    cc       INTEGER NOT NULL DEFAULT 0,
    today    TEXT,               -- yyyy-mm-dd hh:mm:ss, or NULL
    time_beg TEXT                -- hh:mm:ss
);

CREATE TABLE mode_names (
    code TEXT PRIMARY KEY,       -- up to 2
    name TEXT NOT NULL           -- up to 4
);

-- Names of the traders as the rights and the trader list show them.
CREATE TABLE trader_names (
    trader_id INTEGER PRIMARY KEY REFERENCES traders(trader_id),
    l_name    TEXT NOT NULL,
    f_name    TEXT NOT NULL DEFAULT '',
    m_name    TEXT NOT NULL DEFAULT '',
    legend    TEXT NOT NULL DEFAULT '',
    stat_code TEXT NOT NULL DEFAULT 'PW',
    pack_log  TEXT NOT NULL DEFAULT '0'   -- "1": the client keeps a packet log
);

-- Rights of a trader in a sector.
CREATE TABLE priv_user (
    trader_id INTEGER NOT NULL,
    sector_id INTEGER NOT NULL,
    role      INTEGER NOT NULL,
    note      TEXT NOT NULL DEFAULT '',
    since     TEXT,                       -- yyyy-mm-dd
    category  INTEGER NOT NULL DEFAULT 0,
    trade     TEXT NOT NULL DEFAULT 'N',  -- "Y": may trade
    flag15    TEXT NOT NULL DEFAULT 'N',
    flag16    TEXT NOT NULL DEFAULT 'N',
    money     TEXT NOT NULL DEFAULT 'N',  -- "Y": money collateral shown
    secur     TEXT NOT NULL DEFAULT 'N',  -- "Y": securities collateral shown
    PRIMARY KEY (trader_id, sector_id)
);

CREATE TABLE calk_condition (
    id        INTEGER PRIMARY KEY,
    sector_id INTEGER NOT NULL,
    calk_cond TEXT NOT NULL,
    full_name TEXT NOT NULL,
    sgn       TEXT NOT NULL DEFAULT '',
    obes      TEXT NOT NULL DEFAULT '',
    status    TEXT NOT NULL DEFAULT 'IA'
);

CREATE TABLE special_condition (
    id        INTEGER PRIMARY KEY,
    sector_id INTEGER NOT NULL,
    sp_cond   TEXT NOT NULL,
    full_name TEXT NOT NULL,
    calk_id   INTEGER NOT NULL DEFAULT 0,
    status    TEXT NOT NULL DEFAULT 'IA'
);

-- Participants admitted to a sector (the off-system sector's partners).
CREATE TABLE partsect (
    part_id   INTEGER NOT NULL,
    sector_id INTEGER NOT NULL,
    PRIMARY KEY (part_id, sector_id)
);

-- Participants of the bunch trading of the futures sector.
CREATE TABLE part_bunch (
    part_id INTEGER PRIMARY KEY,
    num     INTEGER NOT NULL DEFAULT 0,
    name    TEXT NOT NULL
);

-- Messages to participants (gter 0: to all).
CREATE TABLE mess_usr (
    id   INTEGER PRIMARY KEY,
    gter INTEGER NOT NULL,
    text TEXT NOT NULL
);

-- Commission rates of a participant per instrument (percent).
CREATE TABLE commission (
    part_id  INTEGER NOT NULL,
    issue_id INTEGER NOT NULL,
    c_buy    REAL NOT NULL DEFAULT 0,
    c_sell   REAL NOT NULL DEFAULT 0,
    c_auct   REAL NOT NULL DEFAULT 0,
    c_other  REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (part_id, issue_id)
);

-- The exchange's error catalogue: code, module ("add" new orders, "del"
-- withdrawals, "mcx" codes below -999, "dem" codes below -499), text.
CREATE TABLE ts_errors (
    code   INTEGER NOT NULL,
    module TEXT NOT NULL,
    text   TEXT NOT NULL,
    PRIMARY KEY (code, module)
);

-- Guarantee-collateral lists per instrument.
CREATE TABLE go_list (
    issue_id INTEGER NOT NULL,
    entry_id INTEGER NOT NULL,
    text     TEXT NOT NULL,
    PRIMARY KEY (issue_id, entry_id)
);

-- REPO contracts of a participant: one row per sub-record; c0 the record
-- number, c1 the sub-record number, c2..c43 the contract's values.
CREATE TABLE repo_iss (
    part_id INTEGER NOT NULL,
    c0 INTEGER, c1 INTEGER, c2 INTEGER, c3 TEXT, c4 INTEGER, c5 TEXT, c6 TEXT, c7 INTEGER,
    c8 TEXT, c9 TEXT, c10 TEXT, c11 TEXT, c12 TEXT, c13 INTEGER, c14 TEXT, c15 TEXT, c16 TEXT,
    c17 TEXT, c18 TEXT, c19 TEXT, c20 INTEGER, c21 INTEGER, c22 REAL, c23 REAL, c24 REAL, c25 REAL,
    c26 REAL, c27 REAL, c28 REAL, c29 TEXT, c30 INTEGER, c31 REAL, c32 REAL, c33 REAL, c34 REAL,
    c35 INTEGER, c36 INTEGER, c37 REAL, c38 REAL, c39 INTEGER, c40 TEXT, c41 INTEGER, c42 INTEGER,
    c43 INTEGER
);

-- REPO trading pairs of a participant.
CREATE TABLE repo_acc (
    part_id   INTEGER NOT NULL,
    pair_id   INTEGER NOT NULL,
    kind      INTEGER NOT NULL DEFAULT 0,
    code      TEXT NOT NULL,
    name      TEXT NOT NULL,
    opened    TEXT,
    depo_code TEXT NOT NULL DEFAULT '',
    depo_name TEXT NOT NULL DEFAULT '',
    ts_code   TEXT NOT NULL DEFAULT '',
    ts_name   TEXT NOT NULL DEFAULT '',
    changed   TEXT,
    state     INTEGER NOT NULL DEFAULT 0,
    sector_id INTEGER NOT NULL DEFAULT 16,
    depo_id   INTEGER NOT NULL DEFAULT 0,  -- the pair's deponent
    acc_id    INTEGER NOT NULL DEFAULT 0   -- the pair's money account
);

-- Money accounts of the participants and the traders they are given to.
CREATE TABLE accounts (
    acc_id    INTEGER PRIMARY KEY,
    part_id   INTEGER NOT NULL,
    market_id INTEGER NOT NULL,
    instr_id  INTEGER NOT NULL DEFAULT 0,
    kod       TEXT NOT NULL,
    nam       TEXT NOT NULL,
    typ       TEXT NOT NULL DEFAULT 'R',
    stat      TEXT NOT NULL DEFAULT 'A',
    account   TEXT NOT NULL
);

CREATE TABLE proxy_account (
    acc_id    INTEGER NOT NULL,
    proxy_id  INTEGER NOT NULL,
    sector_id INTEGER NOT NULL,
    PRIMARY KEY (acc_id, proxy_id, sector_id)
);

-- Currency accounts: one account per market replaces the market's list.
CREATE TABLE val_account (
    part_id   INTEGER NOT NULL,
    market_id INTEGER NOT NULL,
    account   TEXT NOT NULL
);

-- Deponents (clients) of a participant per sector; trader_id 0: for every
-- trader of the participant.
CREATE TABLE deponents (
    id        INTEGER PRIMARY KEY,
    part_id   INTEGER NOT NULL,
    kod       TEXT NOT NULL,
    typ       TEXT NOT NULL DEFAULT 'F',
    nam       TEXT NOT NULL,
    stat      TEXT NOT NULL DEFAULT 'A',
    sect_id   INTEGER NOT NULL,
    trader_id INTEGER NOT NULL DEFAULT 0
);

-- Clients of the futures sector.
CREATE TABLE fot_client (
    id      INTEGER PRIMARY KEY,
    dil     INTEGER NOT NULL,
    kod     TEXT NOT NULL,
    nam     TEXT NOT NULL,
    stat    TEXT NOT NULL DEFAULT 'A',
    sect_id INTEGER NOT NULL,
    typ     TEXT NOT NULL DEFAULT 'F'
);

CREATE TABLE lura_firms (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL
);

-- Time of the last auction order per instrument.
CREATE TABLE auction_last_order (
    issue_id  INTEGER PRIMARY KEY,
    last_time TEXT NOT NULL
);
