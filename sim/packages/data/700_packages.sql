-- Securities auctions of market 1: a placement (a1), a placement at face
-- value (d1) and a sale auction whose queue cannot be withdrawn (o0).
INSERT INTO instruments(issue_id, issue_index, sector_id, issue_type, issue_class, mode, regime, code, isin, name, type_text, mode_text, market_text, nominal, lot, precision, decimals, low_limit, high_limit, accrued, dollar_rate, has_yield, coupon_days, option_key, credit_type, maturity, coupon_date, last_trade_date) VALUES
    (1060, 32, 1, 0, 1, 'p', 'a1', 'SU26300AUK', 'RU000A1AUK60', 'ОФЗ 26300 аукцион', 'Облигация', '', 'ГЦБ', 1000, 1, 10, 2, 90.0, 110.0, 12.3, 0, 0, 0, 0, '', '', '', ''),
    (1061, 33, 1, 0, 1, 'p', 'd1', 'SU26301DAUK', 'RU000A1AUK61', 'ОФЗ 26301 размещение по номиналу', 'Облигация', '', 'ГЦБ', 1000, 1, 10, 2, 90.0, 110.0, 5.0, 0, 0, 0, 0, '', '', '', ''),
    (1062, 34, 1, 0, 1, 'p', 'o0', 'SU26302OAUK', 'RU000A1AUK62', 'ОФЗ 26302 аукцион продажи', 'Облигация', '', 'ГЦБ', 1000, 1, 10, 2, 90.0, 110.0, 0, 0, 0, 0, 0, '', '', '', '');
INSERT INTO tools(issue_id) VALUES (1060), (1061), (1062);

INSERT INTO com_part_iss(isin_id, part_id, com_ab) VALUES (1060, 1, 0.1), (1061, 1, 0.1), (1060, 2, 0.2);

-- Drafts waiting in the demo packages of trader1 (101) and trader3 (201).
INSERT INTO trade_book(part_id, trader_id, md, issue_id, side, price, vol, sm, vid, cl_id, comm, ob, depo, cl_kod, ac_id) VALUES
    (1, 101, 't', 1009, 'B', 98.5, 5, NULL, 'S', 0, 'утренний', 'p', '', '', 1),
    (1, 101, 't', 1001, 'S', 170, 10, NULL, 'S', 0, '', 'p', '', '', 1),
    (1, 101, 'a', 1060, 'B', 99.5, 10, NULL, 'S', 0, 'конкурентная', 'p', '', '', 1),
    (1, 101, 'a', 1060, 'B', NULL, NULL, 50000, 'S', 0, 'неконкурентная', 'p', '', '', 1),
    (2, 201, 't', 1002, 'B', 250, 3, NULL, 'S', 0, 'чужой', 'p', '', '', 6);
