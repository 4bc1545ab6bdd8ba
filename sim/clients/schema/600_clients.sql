-- The participants' client registers: the register by market (clients and
-- trust-management founders on the stock and currency markets), its bases of
-- registration and removal, and the older register of the securities market.
CREATE TABLE part_clients2015 (
    cl_id          INTEGER PRIMARY KEY AUTOINCREMENT,
    part_id        INTEGER NOT NULL,
    status         TEXT NOT NULL DEFAULT 'A',
    reg_date       TEXT,
    upd_date       TEXT,
    upd_count      INTEGER NOT NULL DEFAULT 0,
    user_id        INTEGER,
    market         TEXT NOT NULL,
    firm_code      TEXT NOT NULL,
    cl_code        TEXT NOT NULL,
    cl_type TEXT, cl_doc TEXT, cl_doc_num TEXT, cl_cit TEXT, cl_country TEXT,
    trustee TEXT, eltr_type TEXT, tr_type TEXT, tr_cl TEXT, tr_uk_pif TEXT, tr_uk_pfr TEXT, tr_ikpfr TEXT,
    tr_cl_npf TEXT, tr_clnpf_inn TEXT, tr_clnpf_cod TEXT, tr_shov TEXT, cvalif TEXT, invalid TEXT,
    i_inv_pass TEXT, bank TEXT, bik TEXT, broker TEXT, b_cl_code TEXT, b_cl_type TEXT, b_cl_doc TEXT,
    b_cl_doc_num TEXT, b_cl_cit TEXT, b_cl_country TEXT, b_trustee TEXT, b_eltr_type TEXT, b_tr_type TEXT,
    b_tr_cl TEXT, b_tr_uk_pif TEXT, b_tr_uk_pfr TEXT, b_tr_ikpfr TEXT, b_tr_shov TEXT, b_tr_cl_npf TEXT,
    b_tr_clnpf_inn TEXT, b_tr_clnpf_cod TEXT, b_cvalif TEXT, b_invalid TEXT, b_i_inv_pass TEXT, b_bank TEXT,
    comments       TEXT,
    reg_code       TEXT,
    resum_adddel   TEXT,
    dt_aggr_res    TEXT,   -- yyyy-mm-dd hh:mm:ss
    aggr_res       TEXT,
    resum_del      TEXT
);

CREATE TABLE part_client_bases (
    id     INTEGER PRIMARY KEY,
    kind   TEXT NOT NULL,     -- I registration, D removal
    code   TEXT NOT NULL,
    basis  TEXT NOT NULL,
    dt     TEXT
);

CREATE TABLE part_clients (
    part_id    INTEGER NOT NULL,
    code       TEXT NOT NULL,
    doc_type   TEXT,
    doc_ident  TEXT,
    comments   TEXT,
    country_i3 TEXT,
    trust_id   TEXT,
    reg_code   TEXT,
    doc_mem    TEXT,
    PRIMARY KEY (part_id, code)
);

-- Faults a test provokes: a procedure named here answers with the code
-- (a result code for the add and change, a server error for the others).
CREATE TABLE client_sim_faults (
    proc TEXT PRIMARY KEY,
    code INTEGER NOT NULL
);

CREATE INDEX part_clients2015_code ON part_clients2015(part_id, market, cl_code);
CREATE INDEX part_clients2015_doc ON part_clients2015(part_id, market, cl_doc_num);
