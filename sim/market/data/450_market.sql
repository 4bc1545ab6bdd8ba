INSERT INTO vol_issues(isin_id, vol, dat) VALUES
    (1013, 250000000000, '2021-06-23'),
    (1013, 150000000000, '2022-03-02'),
    (1013, 100000000000, '2023-11-15'),
    (1009, 350000000000, '2012-02-22'),
    (1012, 350000000000, '2018-06-27');

INSERT INTO fi_values(fi_id, name, calc_time, close_v, open_v, to_close, to_open, cur) VALUES
    (1, 'Индекс ДОРН', '18:45:00', 3105.42, 3110.0, 0.35, 0.2, 3116.3),
    (2, 'Индекс облигаций', '18:45:00', 1234.5, 1236.1, NULL, -0.03, 1235.7),
    (3, 'Индекс голубых фишек', '18:44:30', 18412.9, NULL, 1.2, NULL, 18630.0);

INSERT INTO market_messages(mess_id, sent, from_part, from_trader, recipient, text) VALUES
    (1, datetime('now', 'localtime', 'start of day', '+9 hours', '+55 minutes'), 0, 0, 1,
     'Торги начнутся в обычное время.'),
    (2, datetime('now', 'localtime', 'start of day', '+10 hours', '+12 minutes', '+5 seconds'), 1, 101, -1,
     'Просим продлить приём заявок по GAZP на 10 минут.'),
    (3, datetime('now', 'localtime', 'start of day', '+10 hours', '+20 minutes'), 2, 201, 2,
     'Сообщение другого участника.');

INSERT INTO depos_part_limits(viewer_part, code, name, in_limit, blocked) VALUES
    (1, 'MC1', 'ДЕМО-БРОКЕР', 5000000, 1250000),
    (1, 'MC2', 'ДРУГОЙ УЧАСТНИК', 3000000, 0),
    (1, 'P23', 'ПЕЛМ-ИНВЕСТ', 1000000, 400000),
    (2, 'MC2', 'ДРУГОЙ УЧАСТНИК', 3000000, 100000);
