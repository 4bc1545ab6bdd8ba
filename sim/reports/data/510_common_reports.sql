-- Demo data of the common reports. Sector 27 is the currency section of the
-- exchange certificate; trader1 has rights on the stock (2), currency (18) and
-- certificate (27) sectors. Emitent 1 exists, so the emitent lists start with
-- " Все". trader2 uploads with a report id of 0 (refused), trader3 has no
-- right of the stock or currency markets.
INSERT OR IGNORE INTO sectors(sector_id, market_id, name, short_name) VALUES
    (27, 2, 'Валютная секция ДОРН', 'ВС');
INSERT OR IGNORE INTO rpt_priv_user(trader_id, sector_id, granted) VALUES
    (101, 27, 'Y'), (102, 2, 'Y');

INSERT INTO emitents(emit_id, sector_id, emit_name) VALUES
    (1, 2, 'ОАО Северсталь'), (2, 2, 'ПАО Газпром'), (3, 18, 'ЦБ РФ');

INSERT INTO part_client_codes(part_id, cl_code, cl_name) VALUES
    (1, 'КЛ001', 'ООО Ромашка'), (1, 'КЛ002', 'Петров П.П.'), (2, 'ЧУЖОЙ', 'Клиент другого участника');

-- v1_r_valrep: currency section results (sectors 27 and 18)
INSERT INTO common_rep_rows(proc, seq, sector_id, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c16) VALUES
    ('valrep', 1, 27, 'USD_TOD', 1500000, 115250000.5, 76.85, 76.8333, 76.5, 77.1, 76.9, 76.7, 76.75, 76.95, 76.55, 76.6, 'REP', 42),
    ('valrep', 2, 27, 'EUR_TOD', 250000, 20125000.25, 80.5, 80.5001, 80.1, 80.9, 80.6, 80.4, 80.45, 80.65, 80.2, 80.3, 'REP', 7),
    ('valrep', 3, 18, 'USD_TOM', 10000, 768000, 76.8, 76.8, 76.8, 76.8, 76.9, 76.7, 76.75, 76.95, 76.55, 76.6, 'REP', 1);

-- v9_rep_exch_inf: trading results by list; list -1 (outside the lists) last
INSERT INTO common_rep_rows(proc, seq, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17,
                            c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30, c31, c32, c33, c34, c35,
                            c36, c37, c38, c39, c40, c41, c42, c43, c44, c45, c46, c47, c49, c50) VALUES
    ('exch_inf', 1, 'CHMF', 'АО', '1-02-00143-A', 'RU0009046510', 'Северсталь', 12, 3400, 100000, 25000, 125000,
     1210.5, 1250, 1200.25, 1230, 1225.75, 1228, 1240, 1215, 0, 0, 0, NULL, NULL, 'Котировальный список А', 1,
     20, 5400, 310000, 2, 100, 12300, 'REP', 1210, 1230, 0, 1229.5, 1241, 1214, 1, 50, 6150, 0, 0, 0, 1227, 1211,
     1231, 'A', 120000, 5000),
    ('exch_inf', 2, 'GAZP', 'АО', '1-02-00028-A', 'RU0007661625', 'Газпром', 8, 2000, 50000, 10000, 60000,
     160.1, 162, 159.5, 161, 160.75, 160.8, 161.5, 159.9, 0, 0, 0, NULL, NULL, 'Котировальный список А', 1,
     20, 5400, 310000, 2, 100, 12300, 'REP', 160, 161, 0, 160.9, 161.6, 159.8, 1, 50, 6150, 0, 0, 0, 160.7, 160.2,
     161.1, 'A', 55000, 5000),
    ('exch_inf', 3, 'SU26205RMFS3', 'ОФЗ', '26205RMFS', 'RU000A0JREQ7', 'Минфин РФ', 3, 1500, 1490000, 0, 1490000,
     99.2, 99.5, 99.1, 99.3, 99.33, 99.35, 99.6, 99.0, 7.45, 38.15, 12.5, '2026-04-14', '2031-04-14',
     'Второй уровень', 2, 3, 1500, 1490000, 0, 0, 0, 'REP', 99.2, 99.3, 1, 99.31, 99.55, 99.05, 0, 0, 0, 0, 0, 0,
     99.34, 99.2, 99.3, 'B', 1490000, 0),
    ('exch_inf', 4, 'XXBND', 'Обл', '4-01-55555-R', 'RU000A0ZZZZ1', 'Тест-Инвест', 1, 10, 10000, 0, 10000,
     1000, 1000, 1000, 1000, 1000, NULL, 1001, 999, 5.1, 0, 0, NULL, NULL, 'Вне списков', -1,
     1, 10, 10000, 0, 0, 0, 'REP', 1000, 1000, 0, 1000, 1001, 999, 0, 0, 0, 0, 0, 0, NULL, 1000, 1000, '', 10000, 0);

-- v1_r_all_tr3: the participant's deal register (column 32 the security group;
-- the group and grand sums 28 to 31 are computed when answering)
INSERT INTO common_rep_rows(proc, seq, part_id, sector_id, emit_id, c0, c1, c2, c3, c4, c5, c16, c24, c25, c27, c32) VALUES
    ('all_tr3', 1, 1, 2, 1, 101, 'К', '10:15:02', 100, 1210.5, 121050, 'RU0009046510', 'REP', 'ОАО Северсталь', 'T0', 1),
    ('all_tr3', 2, 1, 2, 1, 102, 'П', '11:20:45', 40, 1225, 49000, 'RU0009046510', 'REP', 'ОАО Северсталь', 'T0', 1),
    ('all_tr3', 3, 1, 2, 2, 215, 'К', '12:01:00', 1000, 160.15, 160150, 'RU0007661625', 'REP', 'ПАО Газпром', 'T0', 2),
    ('all_tr3', 4, 1, 18, 3, 330, 'К', '13:30:30', 5000, 76.8, 384000, 'USD000UTSTOM', 'REP', 'ЦБ РФ', 'T1', 3),
    ('all_tr3', 5, 2, 2, 1, 999, 'К', '14:00:00', 1, 1, 1, 'RU0009046510', 'REP', 'ОАО Северсталь', 'T0', 1);

-- v1_r_no_dil_cl2: the dealer's obligations (column 12 the means group)
INSERT INTO common_rep_rows(proc, seq, part_id, sector_id, emit_id, cl_code, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9,
                            c10, c11, c12) VALUES
    ('no_dil', 1, 1, 2, 0, NULL, 'ДЕМО-БРОКЕР', 'MC0001', 'REP', 1, 'RUR', 'Собственные', 'Т', -43250.5, 170050, 126799.5, 85.25, 'Торг', 1),
    ('no_dil', 2, 1, 2, 0, 'КЛ001', 'ДЕМО-БРОКЕР', 'MC0001', 'REP', 1, 'RUR', 'ООО Ромашка', 'К', 12000.75, 0, 12000.75, 6.1, 'Торг', 1),
    ('no_dil', 3, 1, 2, 1, NULL, 'ДЕМО-БРОКЕР', 'MC0001', 'REP', 2, 'RU0009046510', 'Собственные', 'Т', 60, 100, 40, 0, 'Депо', 2),
    ('no_dil', 4, 2, 2, 1, NULL, 'ДРУГОЙ УЧАСТНИК', 'MC0002', 'REP', 1, 'RUR', 'Собственные', 'Т', 1, 1, 1, 1, 'Торг', 1);

-- v1_r_trans_dil_cl2: the securities deals; a row with "Итого" in column 11
-- and no deal number closes each security; "R2" deals show their date
INSERT INTO common_rep_rows(proc, seq, part_id, sector_id, emit_id, cl_code, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9,
                            c10, c11, c12, c13, c14, c15, c16, c18, c19, c20, c21, c22, c23) VALUES
    ('trans_dil', 1, 1, 2, 1, 'КЛ001', 'MC0001', 'ДЕМО-БРОКЕР', 1, 101, 'REP 10:15:02', 'К', 100, 1210.5, 121050, 5001, 'TRD01', 'D001', 12.1, 'RU0009046510', 'клиенту', 'REP', 'ОАО Северсталь', 0, 'КЛ001', 0, 'T0', 1, '30101810400000000225'),
    ('trans_dil', 2, 1, 2, 1, NULL, 'MC0001', 'ДЕМО-БРОКЕР', 2, 102, 'REP 11:20:45', 'П', 40, 1225, 49000, 5002, 'TRD01', 'D001', 4.9, 'RU0009046510', '', 'REP', 'ОАО Северсталь', 0, '', 9800, 'R2', 1, '30101810400000000225'),
    ('trans_dil', 3, 1, 2, 1, NULL, 'MC0001', 'ДЕМО-БРОКЕР', NULL, NULL, NULL, NULL, 140, NULL, 170050, NULL, NULL, 'Итого', 17, 'RU0009046510', NULL, 'REP', 'ОАО Северсталь', 0, NULL, 9800, NULL, 1, NULL),
    ('trans_dil', 4, 1, 2, 2, NULL, 'MC0001', 'ДЕМО-БРОКЕР', 1, 215, 'REP 12:01:00', 'К', 1000, 160.15, 160150, 5003, 'TRD02', 'D002', 16.02, 'RU0007661625', '', 'REP', 'ПАО Газпром', 0, '', 0, 'T0', 2, '30101810400000000225'),
    ('trans_dil', 5, 1, 2, 2, NULL, 'MC0001', 'ДЕМО-БРОКЕР', NULL, NULL, NULL, NULL, 1000, NULL, 160150, NULL, NULL, 'Итого', 16.02, 'RU0007661625', NULL, 'REP', 'ПАО Газпром', 0, NULL, 0, NULL, 2, NULL),
    ('trans_dil', 6, 2, 2, 1, NULL, 'MC0002', 'ДРУГОЙ УЧАСТНИК', 1, 999, 'REP 14:00:00', 'К', 1, 1, 1, 1, 'X', 'X', 0, 'RU0009046510', '', 'REP', 'ОАО Северсталь', 0, '', 0, 'T0', 1, '');

-- nod_rep_b_svid_v5: the exchange certificate of sector 27 (column 5 the
-- participant's registration code, part of the fixed file name)
INSERT INTO common_rep_rows(proc, seq, part_id, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10) VALUES
    ('b_svid', 1, 1, 'USD_TOD', 'USD', 150000, 20000, 130000, 'MC0001', 'ДЕМО-БРОКЕР', 1250.5, 190.75, 3400, 518.64),
    ('b_svid', 2, 1, 'EUR_TOD', 'EUR', -50000.5, 0, -50000.5, 'MC0001', 'ДЕМО-БРОКЕР', 1250.5, 190.75, 3400, 518.64),
    ('b_svid', 3, 1, 'RUB', 'RUB', -7665000, 1000000, -6665000, 'MC0001', 'ДЕМО-БРОКЕР', 1250.5, 190.75, 3400, 518.64);

-- nod_rep_reestr_v3: the deal register extract of sector 27 (column 12 the
-- registration code of the fixed file name; column 8 the direction as the
-- exchange codes it: "К" a purchase, "П" a sale)
INSERT INTO common_rep_rows(proc, seq, part_id, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c12, c13, c14) VALUES
    ('reestr', 1, 1, 7001, '10:01:10', 'USD_TOD', 100000, 76.8512, 7685120, 'ДС', 768.51, 'К', '', 'MC0001', 'ДЕМО-БРОКЕР', 'КЛ001'),
    ('reestr', 2, 1, 7002, '15:45:00', 'EUR_TOD', 50000, 80.5, 4025000, 'ЦБ', 402.5, 'П', 'своп', 'MC0001', 'ДЕМО-БРОКЕР', '');

-- the client XML report registry
INSERT INTO xml_rep_users(login, proxy_code, flag, report_id) VALUES
    ('trader1', 1048576, '+', NULL), ('trader2', 1048576, '+', 0), ('chief1', 1048576, '-', NULL);
