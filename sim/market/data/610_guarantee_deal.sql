-- A deal of the guarantee-collateral sector with its list entry: the
-- sector-27 dollar of the order data, whose entries the session's go_list
-- names (loaded after that instrument).
INSERT INTO deals(deal_no, issue_id, price, qty, amount, yield, time, kind, repo_state, buy_trader, sell_trader, buy_part, sell_part,
                  buy_account, sell_account, buy_client, sell_client, buy_comment, sell_comment, buy_depo, sell_depo,
                  buy_client_code, sell_client_code, buy_commission, sell_commission, buy_depo_text, sell_depo_text,
                  buy_collateral, sell_collateral) VALUES
    (600008, 2701, 75.5, 10, 755000.0, 0, '11:40:00', 't', '', 101, 201, 1, 2, 2, 6, 0, 0, 'Взнос ГО', '',
     'D001', 'X001', '', '', 0.1, 0.1, '', '', '', '');
