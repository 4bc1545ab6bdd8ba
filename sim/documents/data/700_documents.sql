-- Demo reports of Report. MC0001 (participant 1) is the exchange's own
-- participant: its users play the maklers and may run the per-participant
-- report for others.
INSERT INTO doc_reports(report_id, kind, name, file, group_name, dbf, dbf_prefix, print, txt, market_id, sub_group,
                        in_group, in_sub, per_part, xml, xls) VALUES
    (1, 0, 'Сделки участника за день', 'kazna_trd.fr3', 'Фондовый рынок', 'Y', 'rep', 'Y', 'Y', 1, 'Торговая секция', 'Y', 'Y', 'N', 'N', 'N'),
    (2, 0, 'Обороты участников', 'turnover_parts.fr3', 'Фондовый рынок', 'N', '', 'Y', 'Y', 1, '', 'Y', 'N', 'Y', 'N', 'N'),
    (3, 0, 'Длинный отчет', 'long_list.fr3', 'Служебные', 'N', '', 'Y', 'Y', 0, '', 'Y', 'N', 'N', 'N', 'N'),
    (4, 0, 'Справка о сессии', 'session_note.fr3', '', 'N', '', 'Y', 'N', 0, '', 'N', 'N', 'N', 'N', 'N');

INSERT INTO doc_dbf_header(report_id, seq, name, type, size, decimals, col) VALUES
    (1, 1, 'ISSUE', 'C', 12, 0, 1),
    (1, 2, 'NAME', 'C', 30, 0, 2),
    (1, 3, 'QTY', 'N', 12, 0, 4),
    (1, 4, 'AMOUNT', 'N', 16, 2, 5);

INSERT INTO doc_turnover(trade_date, part_id, issue_code, issue_name, mode_id, qty, amount) VALUES
    (date('now', 'localtime'), 1, 'GAZP', 'Газпром ао', 'T', 100, 16250.00),
    (date('now', 'localtime'), 1, 'SBER', 'Сбербанк ао', 'T', 50, 14265.50),
    (date('now', 'localtime'), 1, 'LKOH', 'Лукойл ао', 'A', 3, 21315.00),
    (date('now', 'localtime'), 2, 'GAZP', 'Газпром ао', 'T', 40, 6500.00),
    (date('now', 'localtime'), 2, 'SBER', 'Сбербанк ао', 'T', 10, 2853.10),
    (date('now', 'localtime'), 23, 'LKOH', 'Лукойл ао', 'T', 1, 7105.00);
INSERT INTO partsect(part_id, sector_id) VALUES (23, 2);
