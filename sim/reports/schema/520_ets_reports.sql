-- The reports of the unified trading session (sector 26): the currency
-- instruments, the participants' codes in the sector and the rows the ETS
-- report procedures answer with.
CREATE TABLE ets_instruments (
    finstr_id INTEGER PRIMARY KEY,
    sector_id INTEGER NOT NULL,
    cur_code  TEXT NOT NULL,
    shortname TEXT NOT NULL,
    seccode   TEXT NOT NULL,
    obes      TEXT NOT NULL,
    stat_code TEXT NOT NULL
);

CREATE TABLE ets_part_codes (
    part_id   INTEGER NOT NULL,
    sector_id INTEGER NOT NULL,
    stsmcode  TEXT NOT NULL,
    PRIMARY KEY (part_id, sector_id)
);

-- One row of an ETS procedure's answer (proc: "svid_CETS", "svid_AETS",
-- "block", "nkcff" and the futures and central-bank procedures), columns c0..
-- in the order the client reads them. A row answers for the report dates from
-- dat_from to dat_to (ISO dates) and, when instr is set, for that instrument
-- only; a deal register row ("nkcff") likewise, when board and flag are set,
-- for that board ("CETS", "AETS") and flag ("0" concluded deals, "1" the
-- session with commissions) only; part_id 0 belongs to every participant.
CREATE TABLE ets_rep_rows (
    proc     TEXT NOT NULL,
    seq      INTEGER NOT NULL,
    part_id  INTEGER NOT NULL DEFAULT 0,
    dat_from TEXT NOT NULL,
    dat_to   TEXT NOT NULL,
    instr    TEXT,
    board    TEXT,
    flag     TEXT,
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
    c42
);
