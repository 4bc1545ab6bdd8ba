-- The report server: the participant's type and dealer code, the users'
-- report rights per sector, the lowest program version it admits, and the
-- country list of the client register.
ALTER TABLE participants ADD COLUMN partyp_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE participants ADD COLUMN ral_deal TEXT NOT NULL DEFAULT '';

CREATE TABLE rpt_priv_user (
    trader_id INTEGER NOT NULL,
    sector_id INTEGER NOT NULL,
    granted   TEXT NOT NULL DEFAULT 'N',  -- "Y": the sector's reports are open
    PRIMARY KEY (trader_id, sector_id)
);

-- A user's power of attorney from the participant: while it is blocked, or
-- after its last day (valid_till, yyyy-mm-dd), the report server turns the
-- user away. A user without a row works under the participant's own rights.
CREATE TABLE rpt_proxies (
    trader_id  INTEGER PRIMARY KEY,
    blocked    INTEGER NOT NULL DEFAULT 0,
    valid_till TEXT
);

CREATE TABLE rpt_settings (
    id          INTEGER PRIMARY KEY CHECK (id = 1),
    min_version INTEGER NOT NULL
);

CREATE TABLE country_codes (
    i3           TEXT PRIMARY KEY,
    country_name TEXT NOT NULL
);
