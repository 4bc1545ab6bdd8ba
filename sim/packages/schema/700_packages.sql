-- The traders' draft packages: md 't' the trading package, 'a' the auction
-- package. Empty numbers stay NULL as the client sent them.
CREATE TABLE trade_book (
    draft_id   INTEGER PRIMARY KEY,
    part_id    INTEGER NOT NULL,
    trader_id  INTEGER NOT NULL,
    md         TEXT NOT NULL,
    issue_id   INTEGER NOT NULL,
    side       TEXT NOT NULL,
    price      REAL,
    vol        REAL,
    sm         REAL,
    vid        TEXT NOT NULL DEFAULT 'S',
    cl_id      INTEGER NOT NULL DEFAULT 0,
    stat       TEXT NOT NULL DEFAULT '',
    comm       TEXT NOT NULL DEFAULT '',
    ob         TEXT NOT NULL DEFAULT 'p',
    depo       TEXT NOT NULL DEFAULT '',
    cl_kod     TEXT NOT NULL DEFAULT '',
    ac_id      INTEGER,
    linked     INTEGER NOT NULL DEFAULT 0,
    stamp      TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);

-- An order withdrawn into the package comes back as a draft of its trader
-- (an off-system offer keeps its own number, which names no order).
-- Traders whose package the exchange changed by itself: their connections
-- are told with the "package changed" flag of the next reply.
CREATE TABLE package_notices (
    notice_id INTEGER PRIMARY KEY AUTOINCREMENT,
    trader_id INTEGER NOT NULL
);

CREATE TRIGGER draft_package_to_book AFTER INSERT ON draft_package
BEGIN
    INSERT INTO package_notices(trader_id) VALUES (NEW.trader_id);
    INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, vid, ob, stat, comm, depo, cl_kod,
                           cl_id, ac_id)
    SELECT NEW.part_id, NEW.trader_id,
           CASE WHEN substr(i.regime, 1, 1) IN ('a', 'd', 'i', 'o') THEN 'a' ELSE 't' END,
           NEW.issue_id, NEW.side, NEW.price, NEW.qty, 'S', COALESCE(NULLIF(NEW.kind, ''), 'p'), 'W',
           COALESCE(o.comment, ''), COALESCE(o.trd_acc, ''), COALESCE(o.client_code, ''), COALESCE(o.client_id, 0),
           o.account_id
      FROM instruments i LEFT JOIN orders o ON o.order_no = NEW.order_no AND NEW.kind <> 'z'
     WHERE i.issue_id = NEW.issue_id;
END;

-- The participant's commission share per auction instrument (percent).
CREATE TABLE com_part_iss (
    isin_id  INTEGER NOT NULL,
    part_id  INTEGER NOT NULL,
    com_ab   REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (isin_id, part_id)
);

-- The auction orders accepted into the queue: sm the amount of a
-- non-competitive order, pr/vol those of a competitive one.
CREATE TABLE auk_book (
    order_no INTEGER PRIMARY KEY,
    isin_id  INTEGER NOT NULL,
    trad     INTEGER NOT NULL,
    part_id  INTEGER NOT NULL,
    sm       REAL NOT NULL DEFAULT 0,
    pr       REAL NOT NULL DEFAULT 0,
    vol      REAL NOT NULL DEFAULT 0,
    typ      TEXT NOT NULL
);

-- A withdrawn auction order leaves the auction book.
CREATE TRIGGER auk_book_withdrawn AFTER UPDATE OF state ON orders WHEN NEW.state = 'W'
BEGIN
    DELETE FROM auk_book WHERE order_no = NEW.order_no;
END;

-- The exchange's quota verdict for an instrument, where the demo fixes one;
-- otherwise the check computes it.
CREATE TABLE auk_quota_answer (
    isin_id INTEGER PRIMARY KEY,
    answer  INTEGER NOT NULL
);
