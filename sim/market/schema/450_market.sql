-- Reference lists of the market windows (the instrument list itself is the
-- relay's v8_IssueList): the placements of each issue, the market indices of
-- the day, the traders' messages and the participants' deposit limits.

-- Placements of an issue's volume (the columns in the order the window reads them).
CREATE TABLE vol_issues (
    isin_id INTEGER NOT NULL,
    vol     REAL NOT NULL,
    dat     TEXT NOT NULL
);

-- Market indices; the current value moves at every read.
CREATE TABLE fi_values (
    fi_id    INTEGER PRIMARY KEY,
    name     TEXT NOT NULL,
    calc_time TEXT NOT NULL,
    close_v  REAL,
    open_v   REAL,
    to_close REAL,
    to_open  REAL,
    cur      REAL
);

-- Messages of the day. recipient -1: the exchange's operator; a participant
-- id: that participant's traders. from_part 0: the operator wrote it.
CREATE TABLE market_messages (
    mess_id     INTEGER PRIMARY KEY,
    sent        TEXT NOT NULL,          -- yyyy-mm-dd hh:mm:ss
    from_part   INTEGER NOT NULL,
    from_trader INTEGER NOT NULL,
    recipient   INTEGER NOT NULL,
    text        TEXT NOT NULL
);

-- Deposit limits of the participants as seen by a participant.
CREATE TABLE depos_part_limits (
    viewer_part INTEGER NOT NULL,
    code        TEXT NOT NULL,          -- 3 characters
    name        TEXT NOT NULL,
    in_limit    INTEGER NOT NULL,
    blocked     INTEGER NOT NULL,
    PRIMARY KEY (viewer_part, code)
);
