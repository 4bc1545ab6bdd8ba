-- Demo reports of Report. MC0001 (participant 1) is the exchange's own
-- participant: its users play the maklers and may run the per-participant
-- report for others.
INSERT INTO doc_reports(report_id, kind, name, file, group_name, dbf, dbf_prefix, print, txt, market_id, sub_group,
                        in_group, in_sub, per_part, xml, xls) VALUES
    (1, 0, 'Сделки участника за день', 'deals_day.fr3', 'Фондовый рынок', 'Y', 'rep', 'Y', 'Y', 1, 'Торговая секция', 'Y', 'Y', 'N', 'N', 'N'),
    (2, 0, 'Обороты участников', 'turnover_parts.fr3', 'Фондовый рынок', 'N', '', 'Y', 'Y', 1, '', 'Y', 'N', 'Y', 'N', 'N'),
    (3, 0, 'Длинный отчет', 'long_list.fr3', 'Служебные', 'N', '', 'Y', 'Y', 0, '', 'Y', 'N', 'N', 'N', 'N'),
    (4, 0, 'Справка о сессии', 'session_note.fr3', '', 'N', '', 'Y', 'N', 0, '', 'N', 'N', 'N', 'N', 'N'),
    (5, 9, 'Отобранные заявки (Казначейство)', 'kazna_trd.fr3', 'Документы XML', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'Y', 'N'),
    (6, 9, 'Заявки (Казначейство)', 'kazna_ord.fr3', 'Документы XML', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'Y', 'N'),
    (7, 10, 'Отобранные заявки (ПФР)', 'pfr_trd.fr3', 'Документы XML', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'Y', 'N'),
    (8, 10, 'Заявки (ПФР)', 'pfr_ord.fr3', 'Документы XML', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'Y', 'N'),
    (9, 0, 'Обороты в Excel', 'turnover_xls.fr3', 'Excel', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'N', 'Y'),
    (10, 0, 'Отчет с ошибкой', 'xls_error.fr3', 'Excel', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'N', 'Y'),
    (-11, 0, 'Обороты в Excel (по коду)', 'turnover_xls.fr3', 'Excel', 'N', '', 'Y', 'N', 1, '', 'Y', 'N', 'N', 'N', 'Y');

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

-- The registers: a name with a quote and an ampersand, participant 2's own row.
INSERT INTO doc_xml_trd VALUES
    (501, 1, date('now', 'localtime'), 'RU000A0JX0J2', 'S1', 'MC0001', 'ООО "Ромашка & Ко"', 'MC0001', '10:00:00', '11:05:07', 1001, 99.5, NULL, 1000, NULL, date('now', 'localtime', '+1 day'), NULL, 'АО "Акцепт"', 'MC0002', 'Минфин  России', 'MF0001', '', date('now', 'localtime', '+180 days'), 'S', 0.125, 'RUB'),
    (502, 2, date('now', 'localtime'), 'RU000A0JX0J2', 'S1', 'MC0002', 'ПАО Банк', 'MC0002', '10:01:00', '15:00:00', 1002, NULL, NULL, 250.75, NULL, date('now', 'localtime', '+2 days'), NULL, 'ПАО Банк', 'MC0002', 'Минфин России', 'MF0001', '', date('now', 'localtime', '+365 days'), 'B', 12.5, 'RUB');
INSERT INTO doc_xml_ord VALUES
    (701, 1, date('now', 'localtime'), 'SU26218RMFS6', 'S1', 'MC0001', 'ЗАО "Альфа" & Бета', 'MC0001', '09:30:00', '09:29:00', 101.25, NULL, 5000, NULL, NULL, 'B', '', '', '', date('now', 'localtime', '+3 days'), date('now', 'localtime', '+1800 days'), 'A', 'RUB');

-- The workbook report: four columns (a code with leading zeros) and a fifth field the layout drops.
INSERT INTO doc_xls_header(report_id, seq, title, type, width) VALUES
    (9, 1, 'Код', 'C', 10), (9, 2, 'Наименование', 'C', 30), (9, 3, 'Кол-во', 'N', 12), (9, 4, 'Сумма', 'F', 16),
    (10, 1, 'Код', 'C', 10);
INSERT INTO doc_xls_rows(part_id, code, name, qty, amount, extra) VALUES
    (1, '007', 'Облигации "Заря" & Ко', 100, 16250.5, 'лишнее'),
    (1, '0100', 'Газпром ао', 40, 6500, 'лишнее'),
    (2, '0200', 'Сбербанк ао', 10, 2853.1, 'чужое');
