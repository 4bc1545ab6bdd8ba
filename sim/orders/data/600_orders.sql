-- Demo data of the order dialog: deponents and money accounts of the types
-- its lists offer, the МКР accounts and limits, currency clients.

-- The securities tab offers deponents of type "j" and accounts of type J/j.
UPDATE accounts SET typ = 'J' WHERE acc_id = 1;
UPDATE accounts SET typ = 'j' WHERE acc_id = 2;
INSERT INTO deponents(id, part_id, kod, typ, nam, stat, sect_id, trader_id) VALUES
    (8, 1, 'D008', 'j', 'ООО Облигации', 'A', 1, 0),
    (9, 1, 'D009', 'j', 'АО Брокерский клиент', 'B', 1, 0),
    (10, 1, 'DEPOZ1', 'j', 'Депозитарий', 'A', 1, 0);

-- МКР (market 4): accounts with '6' as the 17th character of the number; some
-- of them position accounts of an emitter.
INSERT INTO accounts(acc_id, part_id, market_id, instr_id, kod, nam, typ, stat, account) VALUES
    (11, 1, 4, 0, 'K01', 'Корреспондентский счёт', 'J', 'A', '30101810000000006011'),
    (12, 1, 4, 0, 'K02', 'Счёт позиций ABC', 'J', 'A', 'POSITIONS0000ABC6012'),
    (13, 1, 4, 0, 'K03', 'Счёт позиций XYZ', 'j', 'A', 'POSITIONS0000XYZ6013'),
    (14, 2, 4, 0, 'K01', 'Счёт участника 2', 'J', 'A', '30101810000000006014');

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
