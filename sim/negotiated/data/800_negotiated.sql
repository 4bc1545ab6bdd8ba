-- A bunch instrument of the futures sector (the contracts of a bunch are the
-- sector's futures) and two swap orders of the second participant on the
-- government bonds, one in each direction of a pair.

INSERT INTO instruments(issue_id, issue_index, sector_id, issue_type, issue_class, mode, regime, code, isin, name, type_text, mode_text, market_text, nominal, lot, precision, decimals, low_limit, high_limit, accrued, dollar_rate, has_yield, coupon_days, option_key, credit_type, maturity, coupon_date, last_trade_date) VALUES
    (1030, 35, 3, 3, 0, 'b', 't2', 'BNDL_LURA', '', 'Связка фьючерсов ЛУРА', 'Связка фьючерсов', 'СР', 'СР', 0, 1, 10, 0, 0, 0, 0, 0, 0, 0, 0, '', '', '', '15.12.2026');

INSERT INTO tools(issue_id, open_price, prev_close, low_price, high_price, avg_price, last_price, change_prev, market_price, coupon_rate, value, quantity, last_value, last_qty, deal_count, last_time, best_bid, best_bid_qty, best_offer, best_offer_qty, total_demand, total_offer, buy_orders, sell_orders, settle_code, seq, book_seq) VALUES
    (1030, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', 0, 0, 0, 0, 0, 0, 0, 0, 'T+0', 1, 1);

INSERT INTO swap_orders(order_no, trader_id, part_id, sale_issue, buy_issue, price, price_swap, rest, rest_swap, amount, sum_swap, time, state, seq) VALUES
    (700001, 201, 2, 1009, 1010, 99.5, 97.2, 10, 10, 10073.0, 9843.0, '10:05:00', 'N', 1),
    (700002, 201, 2, 1010, 1009, 97.4, 99.1, 5, 5, 4931.5, 5016.5, '10:06:00', 'N', 1);

-- Settlement conditions of the off-system settlement keys 1 and 5, with a
-- special condition of the first.
INSERT INTO calk_condition(id, sector_id, calk_cond, full_name, sgn, obes, status) VALUES
    (11, 1, 'DVP1', 'Поставка против платежа', '--', 'Деньги', 'IA'),
    (12, 1, 'FOP1', 'Поставка без платежа', '-+', 'Бумаги', 'IA'),
    (15, 5, 'T0USD', 'Расчёты в долларах в день сделки', 'T0', 'Деньги', 'IA');

INSERT INTO special_condition(id, sector_id, sp_cond, full_name, calk_id, status) VALUES
    (11, 1, 'CASH', 'Расчёты наличными', 11, 'IA');

-- Deponents of the swap orders (status "j") of both participants.
INSERT INTO deponents(id, part_id, kod, typ, nam, stat, sect_id, trader_id) VALUES
    (108, 1, 'D101', 'J', 'АО Своп-клиент', 'j', 1, 0),
    (109, 2, 'X101', 'J', 'Своп-клиент участника 2', 'j', 1, 0);
