-- What the trading server checks and keeps for order transactions: the
-- traders' rights per sector, the draft package of withdrawn orders, and the
-- state changed by the transaction commands.

-- Role in a sector: 1 trader, 5 clearing (client position limits);
-- can_trade 0 means the trader may look but not trade.
CREATE TABLE trade_rights (
    trader_id  INTEGER NOT NULL,
    sector_id  INTEGER NOT NULL,
    role       INTEGER NOT NULL DEFAULT 1,
    can_trade  INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (trader_id, sector_id)
);

-- Orders withdrawn with the delete-into-package flag, kept as drafts.
CREATE TABLE draft_package (
    draft_id   INTEGER PRIMARY KEY,
    trader_id  INTEGER NOT NULL,
    part_id    INTEGER NOT NULL,
    issue_id   INTEGER NOT NULL,
    side       TEXT NOT NULL,
    price      REAL NOT NULL,
    qty        INTEGER NOT NULL,
    kind       TEXT NOT NULL DEFAULT '',
    order_no   INTEGER NOT NULL DEFAULT 0
);

-- Money limits of traders per account (-100) and the traders of an account (-200).
CREATE TABLE trader_limits (
    part_id    INTEGER NOT NULL,
    trader_id  INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    limit_value REAL NOT NULL,
    PRIMARY KEY (part_id, trader_id, account_id)
);
CREATE TABLE account_traders (
    part_id    INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    trader_id  INTEGER NOT NULL,
    PRIMARY KEY (part_id, account_id, trader_id)
);

-- Transfers between account sections (-300).
CREATE TABLE section_transfers (
    transfer_id INTEGER PRIMARY KEY,
    part_id     INTEGER NOT NULL,
    trader_id   INTEGER NOT NULL,
    account_id  INTEGER NOT NULL,
    from_entry  INTEGER NOT NULL,
    to_entry    INTEGER NOT NULL,
    amount      REAL NOT NULL
);

-- Position limits of the participant's clients in futures contracts (-1010).
CREATE TABLE client_position_limits (
    part_id    INTEGER NOT NULL,
    issue_id   INTEGER NOT NULL,
    client_id  INTEGER NOT NULL,
    limit_value REAL NOT NULL,
    PRIMARY KEY (part_id, issue_id, client_id)
);

-- Message notices (-4000): the recipient's counter goes up.
CREATE TABLE message_notices (
    notice_id  INTEGER PRIMARY KEY,
    from_part  INTEGER NOT NULL,
    recipient  INTEGER NOT NULL
);
