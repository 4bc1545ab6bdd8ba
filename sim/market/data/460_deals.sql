-- Deals of participant 1 that show every rule of the own-deal windows: a
-- deal between its two traders, REPO contracts ('+') and rejected REPO
-- orders ('-'), the two parts of a REPO deal ('p', 'b', 'c'), a deal of the
-- guarantee-collateral sector with its list entry, and a deal of the credit
-- market with the depositor texts. Commissions, money accounts, clients,
-- depositors and comments are filled on the participant's sides.

INSERT INTO deals(deal_no, issue_id, price, qty, amount, yield, time, kind, repo_state, buy_trader, sell_trader, buy_part, sell_part,
                  buy_account, sell_account, buy_client, sell_client, buy_comment, sell_comment, buy_depo, sell_depo,
                  buy_client_code, sell_client_code, buy_commission, sell_commission, buy_depo_text, sell_depo_text,
                  buy_collateral, sell_collateral) VALUES
    (600001, 1001, 162.5, 10, 16250.0, 0, '11:02:10', 't', '', 101, 102, 1, 1, 1, 3, 7001, 7002, 'Покупка демо', 'Продажа демо',
     'D001', 'D003', 'КЛ01', 'КЛ02', 1.63, 1.62, '', '', '', ''),
    (600002, 1002, 285.3, 5, 14265.0, 0, '11:05:44', 't', '', 201, 101, 2, 1, 6, 1, 0, 0, '', 'Продажа SBER',
     'X001', 'D002', '', 'КЛ03', 1.43, 1.43, '', '', '', ''),
    (600003, 1014, 16.5, 100, 100000.0, 16.5, '11:10:00', 'R', '+', 101, 201, 1, 2, 1, 6, 0, 0, 'Договор РЕПО', '',
     'D001', 'X001', '', '', 10.0, 10.0, '', '', 'ОФЗ 26207', 'ОФЗ 26212'),
    (600004, 1015, 17.0, 50, 50000.0, 17.0, '11:12:30', 'R', '-', 201, 101, 2, 1, 6, 1, 0, 0, '', 'Отклонено',
     'X001', 'D002', '', '', 0, 0, '', '', 'ОФЗ 26212', 'ДЕНЬГИ RUB'),
    (600005, 1016, 15.5, 20, 20000.0, 15.5, '11:20:05', 'r', 'p', 101, 201, 1, 2, 1, 6, 0, 0, 'РЕПО 1 часть', '',
     'D001', 'X001', '', '', 2.0, 2.0, '', '', '', ''),
    (600006, 1016, 15.5, 20, 10000.0, 15.5, '11:25:15', 'r', 'b', 101, 201, 1, 2, 1, 6, 0, 0, 'РЕПО 2 часть', '',
     'D001', 'X001', '', '', 5.0, 5.0, '', '', '', ''),
    (600007, 1016, 15.5, 20, 10000.0, 15.5, '11:30:45', 'r', 'c', 201, 101, 2, 1, 6, 1, 0, 0, '', 'РЕПО 2 часть',
     'X001', 'D002', '', '', 5.0, 5.0, '', '', '', ''),
    (600009, 1028, 15.0, 10, 10000000.0, 15.0, '11:45:30', 'c', '', 101, 201, 1, 2, 1, 6, 0, 0, 'Кредит', '',
     'D001', 'X001', '', '', 100.0, 100.0, 'МКР-ДЕПО-001', '', '', '');
