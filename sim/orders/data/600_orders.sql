-- Demo data of the order dialog: deponents and money accounts of the types
-- its lists offer, the МКР accounts and limits, currency clients.

-- The securities tab offers deponents of type "j" (and accounts of type J/j).
INSERT INTO deponents(id, part_id, kod, typ, nam, stat, sect_id, trader_id) VALUES
    (8, 1, 'D008', 'j', 'ООО Облигации', 'A', 1, 0),
    (9, 1, 'D009', 'j', 'АО Брокерский клиент', 'B', 1, 0),
    (10, 1, 'DEPOZ1', 'j', 'Депозитарий', 'A', 1, 0);

-- МКР (market 4): accounts with '6' as the 17th character of the number; some
-- of them position accounts of an emitter.
INSERT INTO accounts(acc_id, part_id, market_id, instr_id, kod, nam, typ, stat, account) VALUES
    (11, 1, 4, 0, 'K01', 'Корреспондентский счёт', 'J', 'J', '30101810000000006011'),
    (12, 1, 4, 0, 'K02', 'Счёт позиций ABC', 'J', 'J', 'POSITIONS0000ABC6012'),
    (13, 1, 4, 0, 'K03', 'Счёт позиций XYZ', 'j', 'J', 'POSITIONS0000XYZ6013'),
    (14, 2, 4, 0, 'K01', 'Счёт участника 2', 'J', 'J', '30101810000000006014');

INSERT INTO depo_emit_sym(sym, n, code, list) VALUES
    ('MKR_1W', 2, '+', 'ABC'),
    ('MKR_ON', 1, 'XYZ', 'XYZ');

INSERT INTO depo_lim(acc_id, typ, range_no, incoming, blocked, available, mosprime, actual) VALUES
    (11, 'D', 1, 500000000, 120000000, 380000000, 15.75, '2026-12-14 10:00:00'),
    (11, 'W', 2, 200000000, 0, 200000000, 15.9, '2026-12-14 10:00:00'),
    (12, 'D', 1, 100000000, 5000000, 95000000, 15.75, '2026-12-14 10:00:00'),
    (14, 'D', 1, 900000000, 0, 900000000, 15.75, '2026-12-14 10:00:00');

INSERT INTO client2ord(part_id, market, kod) VALUES
    (1, 'V', 'CL001'),
    (1, 'V', 'CL002'),
    (2, 'V', 'CL900');

INSERT INTO participants(part_id, code, name) VALUES
    (45, 'MC0045', 'УЧАСТНИК 45'),
    (130, 'MC0130', 'УЧАСТНИК 130'),
    (142, 'MC0142', 'УЧАСТНИК 142');

INSERT INTO pelm_money(part_id, market_id, cur, beg, pl, ovdr) VALUES
    (23, 1, 2500, 1000, 2520, -2220),
    (45, 1, 800, 800, 800, 0),
    (130, 1, 1200.4, 1000, 1000, 500),
    (142, 1, 0, 0, 0, 0),
    (1, 1, 9999, 1, 1, 1);

INSERT INTO pelm_info(row_no, name, c1, c2, c3, c4, c5, c6, t7, c8, c9, c10, c11, c12, c13, stamp) VALUES
    (1, 'ОФЗ 26207', 101.5, 0, -1.5, 2, 3.25, 0, '10:15:00', 0, 0, 0, 0, 0, 1, '2026-12-14 14:30:05'),
    (2, 'Газпром ао', 162.49, 162.51, 0.01, 14, 0, 0, NULL, 0, 0, 0, 0, 0, 0, '2026-12-14 14:30:05');

-- trader1 may also trade interbank credits, REPO and the currency with
-- guarantee collateral.
INSERT INTO priv_user(trader_id, sector_id, role, note, since, category, trade, flag15, flag16, money, secur) VALUES
    (101, 11, 3, '', '2026-01-12', 0, 'Y', 'N', 'N', 'N', 'N'),
    (101, 16, 3, '', '2026-01-12', 0, 'Y', 'N', 'N', 'N', 'N'),
    (101, 27, 3, '', '2026-01-12', 0, 'Y', 'N', 'N', 'N', 'N');
INSERT INTO trade_rights(trader_id, sector_id, role, can_trade) VALUES
    (101, 27, 1, 1);
-- A depositor of MC0001 in each of these sectors, which "Значения по
-- умолчанию" offers as well.
INSERT INTO deponents(id, part_id, kod, typ, nam, stat, sect_id, trader_id) VALUES
    (11, 1, 'D011', 'J', 'АО Кредитный клиент', 'A', 11, 0),
    (12, 1, 'D012', 'J', 'ООО Внебиржевой клиент', 'A', 19, 0),
    (13, 1, 'D013', 'J', 'ЗАО Валютный клиент', 'A', 27, 0);

-- A currency instrument traded against guarantee collateral (sector 27,
-- second regime character '1'; its guarantee list is go_list 2701), a
-- currency instrument of type 1, which may also be traded off-system with an
-- outside firm, and an on-demand interbank credit (credit type 'V').
INSERT INTO instruments(issue_id, issue_index, sector_id, issue_type, issue_class, mode, regime, code, isin, name, type_text, mode_text, market_text, nominal, lot, precision, decimals, low_limit, high_limit, accrued, dollar_rate, has_yield, coupon_days, option_key, credit_type, maturity, coupon_date, last_trade_date) VALUES
    (2701, 29, 27, 0, 0, 's', 't1', 'USDRUB_GO', '', 'Доллар США ТОМ под ГО', 'Валюта', '', 'ГО', 0, 1000, 8, 4, 73.72, 110.58, 0, 0, 0, 0, 0, '', '', '', ''),
    (1841, 30, 18, 1, 0, 's', 't1', 'USDRUB_CL', '', 'Доллар США клиринговый', 'Валюта', '', 'ВР', 0, 1000, 8, 4, 73.72, 110.58, 0, 0, 0, 0, 0, '', '', '', ''),
    (1130, 31, 11, 0, 0, 'c', 'c6', 'MKR_DV', '', 'Межбанковский кредит до востребования', 'Межбанковский кредит', '', 'МКР', 0, 1, 6, 2, 12.0, 18.0, 0, 0, 0, 0, 0, 'V', '', '', '');
INSERT INTO tools(issue_id) VALUES (2701), (1841), (1130);

-- REPO contracts: the list text is the code of the contract's REPO
-- instrument; c2 the contract's id, c7 the term in days, c11/c12 the dates
-- of the two legs, c30 the REPO instrument, c31 the lot in rubles, c32/c33
-- the rate range, c43 the sector key. Collateral rows: c13 the collateral's
-- instrument, c14 code, c18 name, c19 'Y' when the exchange estimates the
-- quantity, c22 face value, c23 accrued interest, c24 base price %, c25
-- initial discount %.
UPDATE repo_iss SET c5 = 'RP26207_1D', c7 = 1, c12 = date('now', '+1 day') || ' 00:00:00', c30 = 1016,
    c31 = 1000.0, c32 = 12.0, c33 = 19.0, c43 = 16 WHERE part_id = 1 AND c0 = 1;
UPDATE repo_iss SET c19 = 'Y', c22 = 1000.0, c23 = 12.3, c24 = 98.5, c25 = 10.0 WHERE part_id = 1 AND c0 = 1 AND c1 = 1;
UPDATE repo_iss SET c19 = 'N', c22 = 1000.0, c23 = 8.1, c24 = 97.2, c25 = 12.0 WHERE part_id = 1 AND c0 = 1 AND c1 = 2;
UPDATE repo_iss SET c5 = 'RPGAZP1D', c7 = 1, c30 = 1014, c31 = 1000.0, c32 = 13.0, c33 = 19.5, c43 = 16,
    c19 = 'Y', c22 = 162.0, c23 = 0, c24 = 100.0, c25 = 15.0 WHERE part_id = 1 AND c0 = 2;
-- Participant 2's contract: its collateral is not estimated for anyone else.
INSERT INTO repo_iss(part_id, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16,
                     c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32, c33,
                     c34, c35, c36, c37, c38, c39, c40, c41, c42, c43) VALUES
    (2, 1, 1, 601, 'A', 2, 'RPSBER7D', 'Договор РЕПО участника 2', 7,
     date('now') || ' 10:00:00', date('now') || ' 10:00:00', date('now', '+1 day') || ' 18:00:00',
     date('now') || ' 00:00:00', date('now', '+7 day') || ' 00:00:00',
     1002, 'SBER', date('now') || ' 00:00:00', date('now', '+7 day') || ' 00:00:00',
     'АКЦ-2', 'Акции обыкновенные', 'Y', 0, 0, 285.0, 0, 100.0, 20.0, 0, 0, 0,
     'RU', 1015, 1000.0, 13.0, 20.0, 0, 0, 0, 0, 0, 0, 'T0', 0, 0, 16);

-- The trading pairs' deponents and money accounts; the second pair belongs
-- to another REPO sector.
UPDATE repo_acc SET depo_id = 8, acc_id = 1 WHERE part_id = 1 AND pair_id = 1;
UPDATE repo_acc SET depo_id = 9, acc_id = 2, sector_id = 32 WHERE part_id = 1 AND pair_id = 2;
