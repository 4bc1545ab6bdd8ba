-- The market of the trading server: sectors, instruments, their trading data,
-- orders (the order books are the open orders), deals and off-system offers.
-- Every row that the trading server sends carries the market sequence number
-- of its last change (seq), so a connection can ask for what changed since.

CREATE TABLE sectors (
    sector_id  INTEGER PRIMARY KEY,       -- 0 to 40
    market_id  INTEGER NOT NULL,          -- 0 to 40
    name       TEXT NOT NULL,
    short_name TEXT NOT NULL
);

CREATE TABLE instruments (
    issue_id     INTEGER PRIMARY KEY,
    issue_index  INTEGER NOT NULL UNIQUE,  -- position in the session's table, 0..n-1
    sector_id    INTEGER NOT NULL REFERENCES sectors(sector_id),
    issue_type   INTEGER NOT NULL DEFAULT 0, -- 0, 2 ordinary; 3, 5 futures-like; 4
    issue_class  INTEGER NOT NULL DEFAULT 0,
    mode         TEXT NOT NULL,            -- mode letter: p r s z g c ...
    regime       TEXT NOT NULL,            -- two-letter regime code, e.g. "t4"
    code         TEXT NOT NULL UNIQUE,     -- up to 12 characters
    isin         TEXT NOT NULL DEFAULT '',
    name         TEXT NOT NULL,            -- up to 51 characters
    type_text    TEXT NOT NULL DEFAULT '', -- up to 31
    mode_text    TEXT NOT NULL DEFAULT '', -- up to 5
    market_text  TEXT NOT NULL DEFAULT '', -- up to 5
    nominal      REAL NOT NULL DEFAULT 0,
    lot          INTEGER NOT NULL DEFAULT 1,
    precision    INTEGER NOT NULL DEFAULT 10,
    decimals     INTEGER NOT NULL DEFAULT 2,
    low_limit    REAL NOT NULL DEFAULT 0,
    high_limit   REAL NOT NULL DEFAULT 0,
    accrued      REAL NOT NULL DEFAULT 0,
    multiplier   REAL NOT NULL DEFAULT 0,
    dollar_rate  REAL NOT NULL DEFAULT 0,
    has_yield    INTEGER NOT NULL DEFAULT 0,
    coupon_days  INTEGER NOT NULL DEFAULT 0,
    option_key   INTEGER NOT NULL DEFAULT 0, -- 'g': 2 option; 'z': settlement key
    credit_type  TEXT NOT NULL DEFAULT '',
    maturity     TEXT NOT NULL DEFAULT '',  -- dd.mm.yyyy
    coupon_date  TEXT NOT NULL DEFAULT '',
    last_trade_date TEXT NOT NULL DEFAULT ''
);

-- Trading data of an instrument; the book figures (best prices, totals) are
-- kept up to date by the matching engine.
CREATE TABLE tools (
    issue_id       INTEGER PRIMARY KEY REFERENCES instruments(issue_id),
    open_price     REAL NOT NULL DEFAULT 0,
    prev_close     REAL NOT NULL DEFAULT 0,
    low_price      REAL NOT NULL DEFAULT 0,
    high_price     REAL NOT NULL DEFAULT 0,
    avg_price      REAL NOT NULL DEFAULT 0,
    last_price     REAL NOT NULL DEFAULT 0,
    change_prev    REAL NOT NULL DEFAULT 0,
    market_price   REAL NOT NULL DEFAULT 0,
    yield          REAL NOT NULL DEFAULT 0,
    close_period_price REAL NOT NULL DEFAULT 0, -- the one price of the closing period (regime t4)
    close_period_yield REAL NOT NULL DEFAULT 0, -- the yield at that price
    coupon_rate    REAL NOT NULL DEFAULT 0,
    value          REAL NOT NULL DEFAULT 0,   -- money traded
    quantity       REAL NOT NULL DEFAULT 0,   -- lots traded
    last_value     REAL NOT NULL DEFAULT 0,
    last_qty       INTEGER NOT NULL DEFAULT 0,
    deal_count     INTEGER NOT NULL DEFAULT 0,
    last_time      TEXT NOT NULL DEFAULT '',
    best_bid       REAL NOT NULL DEFAULT 0,
    best_bid_qty   INTEGER NOT NULL DEFAULT 0,
    best_offer     REAL NOT NULL DEFAULT 0,
    best_offer_qty INTEGER NOT NULL DEFAULT 0,
    total_demand   INTEGER NOT NULL DEFAULT 0,
    total_offer    INTEGER NOT NULL DEFAULT 0,
    buy_orders     INTEGER NOT NULL DEFAULT 0,
    sell_orders    INTEGER NOT NULL DEFAULT 0,
    settle_code    TEXT NOT NULL DEFAULT '',
    seq            INTEGER NOT NULL DEFAULT 0, -- trading data changed
    book_seq       INTEGER NOT NULL DEFAULT 0  -- order book changed
);

-- Orders of the regular market. Open orders (state 'N' or 'O' with a rest)
-- make up the order books; price-time priority is price, then order_no.
CREATE TABLE orders (
    order_no    INTEGER PRIMARY KEY,
    issue_id    INTEGER NOT NULL REFERENCES instruments(issue_id),
    trader_id   INTEGER NOT NULL,
    part_id     INTEGER NOT NULL,
    side        TEXT NOT NULL CHECK (side IN ('B', 'S')),
    price       REAL NOT NULL,
    qty         INTEGER NOT NULL,           -- lots
    rest        INTEGER NOT NULL,           -- lots still open
    amount      REAL NOT NULL DEFAULT 0,    -- money of the rest
    kind        TEXT NOT NULL DEFAULT 'T',  -- kind letter
    limit_letter TEXT NOT NULL DEFAULT 'l', -- 'l' limit, 'm' market
    op_letter   TEXT NOT NULL DEFAULT '',   -- hedge / operation letter
    state       TEXT NOT NULL DEFAULT 'N',  -- N new, O partly filled, M matched, W withdrawn
    time        TEXT NOT NULL DEFAULT '',   -- hh:nn:ss
    comment     TEXT NOT NULL DEFAULT '',
    trd_acc     TEXT NOT NULL DEFAULT '',
    client_code TEXT NOT NULL DEFAULT '',
    client_id   INTEGER NOT NULL DEFAULT 0,
    account_id  INTEGER NOT NULL DEFAULT 0,
    linked_issue INTEGER NOT NULL DEFAULT 0,
    extref      TEXT NOT NULL DEFAULT '',
    seq         INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX orders_book ON orders(issue_id, state, side, price);
CREATE INDEX orders_seq ON orders(part_id, seq);

CREATE TABLE deals (
    deal_no     INTEGER PRIMARY KEY,        -- rising over the day
    issue_id    INTEGER NOT NULL REFERENCES instruments(issue_id),
    price       REAL NOT NULL,
    qty         INTEGER NOT NULL,
    amount      REAL NOT NULL,
    yield       REAL NOT NULL DEFAULT 0,
    time        TEXT NOT NULL,
    kind        TEXT NOT NULL DEFAULT 't',  -- mode letter of the deal
    repo_state  TEXT NOT NULL DEFAULT '',
    buy_order   INTEGER NOT NULL DEFAULT 0,
    sell_order  INTEGER NOT NULL DEFAULT 0,
    buy_trader  INTEGER NOT NULL,
    sell_trader INTEGER NOT NULL,
    buy_part    INTEGER NOT NULL,
    sell_part   INTEGER NOT NULL,
    buy_account INTEGER NOT NULL DEFAULT 0,
    sell_account INTEGER NOT NULL DEFAULT 0,
    buy_client  INTEGER NOT NULL DEFAULT 0,
    sell_client INTEGER NOT NULL DEFAULT 0,
    buy_comment TEXT NOT NULL DEFAULT '',
    sell_comment TEXT NOT NULL DEFAULT '',
    buy_depo    TEXT NOT NULL DEFAULT '',
    sell_depo   TEXT NOT NULL DEFAULT '',
    buy_client_code TEXT NOT NULL DEFAULT '',
    sell_client_code TEXT NOT NULL DEFAULT '',
    buy_commission REAL NOT NULL DEFAULT 0,
    sell_commission REAL NOT NULL DEFAULT 0
);
CREATE INDEX deals_parts ON deals(buy_part, sell_part);

-- Off-system orders and offers. An offer without addressee (0) is public and
-- shows in the instrument's quote list; state 'J', 'N', 'R' are live.
CREATE TABLE offers (
    offer_no     INTEGER PRIMARY KEY,
    issue_id     INTEGER NOT NULL REFERENCES instruments(issue_id),
    trader_id    INTEGER NOT NULL,
    owner_part   INTEGER NOT NULL,
    addressee_part INTEGER NOT NULL DEFAULT 0,
    side         TEXT NOT NULL,
    kind         TEXT NOT NULL DEFAULT 'z',
    price        REAL NOT NULL,
    volume       INTEGER NOT NULL,
    condition_id INTEGER NOT NULL DEFAULT 0,
    condition2_id INTEGER NOT NULL DEFAULT 0,
    client_id    INTEGER NOT NULL DEFAULT 0,
    account_id   INTEGER NOT NULL DEFAULT 0,
    comment      TEXT NOT NULL DEFAULT '',
    client_code  TEXT NOT NULL DEFAULT '',
    settle_date  TEXT NOT NULL DEFAULT '',
    accept_time  TEXT NOT NULL DEFAULT '',
    time         TEXT NOT NULL DEFAULT '',
    state        TEXT NOT NULL DEFAULT 'N',
    text         TEXT NOT NULL DEFAULT '',
    seq          INTEGER NOT NULL DEFAULT 0
);

-- The market's change counter (one row).
CREATE TABLE market_seq (
    id  INTEGER PRIMARY KEY CHECK (id = 1),
    seq INTEGER NOT NULL
);
INSERT INTO market_seq(id, seq) VALUES (1, 1);
