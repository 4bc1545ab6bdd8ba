-- The last auction orders of the two interbank credits traded by auction
-- (regimes "c6" and "b6"): their quote windows show the time.
INSERT INTO auction_last_order(issue_id, last_time) VALUES
    (1028, '11:42:07.125'),
    (1029, '12:05:33.750');
