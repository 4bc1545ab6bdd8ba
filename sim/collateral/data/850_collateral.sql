-- Demo collateral of MC0001: money of its accounts with their sections,
-- currency money per sector, the positions of the currency swaps with two
-- transfer instruments, guarantee collateral of three currency positions,
-- and one trader's limit. chief1 may transfer in the currency swaps and sees
-- their money.

INSERT INTO money_groups(market_id, title) VALUES
    (1, 'Фондовый рынок'), (2, 'Валютный рынок'), (3, 'Срочный рынок');

INSERT INTO money_balance(acc_id, currency, beg, cur, plan, ovdr) VALUES
    (1, 'RUR', 2000000, 1750000, 1700000, 0),
    (2, 'RUR', 300000, 300000, 280000, 50000),
    (3, 'RUR', 500000, 500000, 500000, 0),
    (4, 'USD', 10000, 12000, 11000, 0),
    (6, 'RUR', 900000, 900000, 900000, 0);

INSERT INTO money_sections(acc_id, entry, beg, cur, plan, ovdr, blocked) VALUES
    (1, 8, 1500000, 1250000, 1200000, 0, 10000),
    (1, 1, 500000, 500000, 500000, 0, 0),
    (1, 2, 0, 0, 0, 0, 0),
    (2, 8, 300000, 300000, 280000, 50000, 0),
    (6, 8, 900000, 900000, 900000, 0, 0);

INSERT INTO currency_money(part_id, sector_id, text, code, account, beg, cur, plan, ovdr, group_id, group_title,
                           position, descr) VALUES
    (1, 18, 'USD', 'USD', '30602840000000000001', 5000, 4000, -1500, 0, 2, 'Валюта', NULL, ''),
    (1, 18, 'EUR', 'EUR', '30602978000000000001', 2000, 2000, 2500, 0, 2, 'Валюта', NULL, ''),
    (1, 2, 'RUR ФР', 'RURFR', '30601810000000000001', 1000, 800, -1200, 0, 1, 'Фондовый рынок', NULL, ''),
    (1, 27, 'USD ГО', 'USDGO', '40702840000000000777', 5000, 5000, -300, 0, 27, 'ГО', NULL, ''),
    (1, 27, 'RUR ГО', 'RURGO', '40702810000000000777', 0, 0, 0, 0, 27, 'ГО', NULL, ''),
    (1, 26, 'Основная', 'P1', '40702840000000000888', 100000, 100000, 100000, 0, 26, 'Свопы', 'MC0001_MAIN',
     'Основная позиция'),
    (1, 26, 'Клиентская', 'P2', '40702840000000000888', 20000, 20000, 20000, 0, 26, 'Свопы', 'MC0001_CLNT',
     'Позиция клиентов'),
    (2, 26, 'Основная', 'P1', '30601810000000002001', 50000, 50000, 50000, 0, 26, 'Свопы', 'MC0002_MAIN',
     'Основная позиция участника 2');

-- Transfer instruments of the currency swaps, after the instruments already there.
INSERT INTO instruments(issue_id, issue_index, sector_id, issue_type, issue_class, mode, regime, code, isin, name,
                        type_text, mode_text, market_text, nominal, lot, precision, decimals, low_limit, high_limit)
    SELECT 2601, (SELECT max(issue_index) + 1 FROM instruments), 26, 0, 0, 's', 't4', 'USD_TRAN', '',
           'Перевод USD между позициями', 'Перевод', '', 'ВС', 0, 1, 8, 2, 0, 0;
INSERT INTO instruments(issue_id, issue_index, sector_id, issue_type, issue_class, mode, regime, code, isin, name,
                        type_text, mode_text, market_text, nominal, lot, precision, decimals, low_limit, high_limit)
    SELECT 2602, (SELECT max(issue_index) + 1 FROM instruments), 26, 0, 0, 's', 't4', 'RUB_TRAN', '',
           'Перевод RUB между позициями', 'Перевод', '', 'ВС', 0, 1, 8, 2, 0, 0;
INSERT INTO instrument_boards(issue_id, board) VALUES (2601, 'TRAN'), (2602, 'TRAN');
INSERT INTO tools(issue_id) VALUES (2601), (2602);

-- Guarantee collateral: one position open to adjustment, one with active
-- orders, one whose trading is closed.
INSERT INTO go_positions(part_id, issue_id, currency, beg, cur, rate, norm, rub_blocked, cur_blocked, rub_required,
                         cur_required, rub_avail, cur_avail, unit_rate, state) VALUES
    (1, 2701, 'USD', 3000, 3000, 92.5, '15', 100000, 1000, 150000, 3000, 0, 5000, 50, 1),
    (1, 1017, 'USD', 1000, 1000, 92.4, '10', 20000, 0, 20000, 1000, 0, 0, 50, 0),
    (1, 1018, 'EUR', 500, 500, 99.1, '10', 10000, 0, 10000, 500, 0, 0, 50, -1);
UPDATE go_positions SET beg_blocked = cur_blocked;

-- chief1 transfers between the positions of the currency swaps and sees their money.
INSERT INTO priv_user(trader_id, sector_id, role, note, since, category, trade, flag15, flag16, money, secur) VALUES
    (103, 26, 5, '', '2025-11-20', 0, 'Y', 'N', 'N', 'Y', 'N'),
    (103, 27, 5, '', '2025-11-20', 0, 'N', 'N', 'N', 'Y', 'N');
INSERT INTO trade_rights(trader_id, sector_id, role, can_trade) VALUES
    (103, 26, 5, 1), (201, 26, 1, 1);

-- trader2's limit on account R03.
UPDATE proxy_account SET beg_own = 200000, pl_own = 150000, cur_own = 180000 WHERE acc_id = 3 AND proxy_id = 102;
