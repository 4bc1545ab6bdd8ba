-- Demo positions of MC0001 (and some of MC0002, whose deponent X001 holds
-- 700 GAZP): futures contracts RIZ6 (1024), SiZ6 (1025), GZZ6 (1026) and the
-- option RI110000BL6 (1027); clients FC01 (7001), FC02 (7002) and FC09 (7004,
-- MC0002).
INSERT INTO fut_groups(part_id, grp, cur_ss) VALUES
    (1, 1, 1250000.5), (1, 2, 310000), (1, 3, 45000), (2, 1, 99000);

INSERT INTO fut_positions(part_id, issue_id, in_net, in_buy, in_sell, nm, in_ss, cur_net, cur_buy, cur_sell, nnm,
                          money_lim, blocked, lop, grp, currency) VALUES
    (1, 1024, 10, 25, 15, 182000.25, 1200000, 12, 27, 15, 150000, 5000000, 218000, 100, 1, 'RUR'),
    (1, 1027, -4, 0, 4, 9100, 1200000, -4, 0, 4, 7000, 5000000, 0, 50, 1, 'RUR'),
    (1, 1025, 3, 3, 0, 23500.5, 300000, 5, 5, 0, 21000, 5000000, 40000, 200, 2, 'RUR'),
    (1, 1026, 0, 10, 10, 0, 45000, 2, 12, 10, 1500, 5000000, 3000, 300, 3, 'RUR'),
    (2, 1024, 1, 1, 0, 15000, 99000, 1, 1, 0, 15000, 1000000, 0, 10, 1, 'RUR');

INSERT INTO fut_client_positions(part_id, issue_id, client_id, incoming, planned, current, blocked_buy,
                                 blocked_sell) VALUES
    (1, 1024, 7001, 5, 6, 6, 18000, 0),
    (1, 1024, 7002, 5, 4, 6, 0, 9000),
    (1, 1025, 7001, 3, 3, 5, 2000, 0),
    (1, 1026, 7002, 0, 2, 2, 0, 0),
    (2, 1024, 7004, 1, 1, 1, 0, 0);

INSERT INTO client_position_limits(part_id, issue_id, client_id, limit_value) VALUES
    (1, 1024, 7001, 20), (1, 1024, 7002, 15), (1, 1025, 7001, 10);

INSERT INTO sec_positions(part_id, trader_id, issue_id, in_own, in_cl, cur_own, cur_cl, pl_own, pl_cl, own_buy,
                          own_sell, cl_buy, cl_sell) VALUES
    (1, 0, 1001, 15000, 42000, 14500, 43100, 14000, 44000, 162500, 81000, 325000, 0),
    (1, 0, 1002, 8000, 120000, 8000, 118000, 9000, 117500, 0, 0, 1140000, 570000),
    (1, 0, 1003, 300, 1250, 320, 1240, 320, 1230, 1420000, 0, 0, 0),
    (1, 0, 1009, 5000, 0, 5000, 0, 5200, 0, 99000, 0, 0, 0),
    (1, 102, 1001, 0, 12000, 0, 12500, 0, 13000, 0, 0, 81000, 0),
    (1, 102, 1002, 0, 40000, 0, 40000, 0, 41000, 0, 0, 285000, 0),
    (2, 0, 1001, 0, 700, 0, 700, 0, 700, 0, 0, 0, 0);

INSERT INTO sec_depo_positions(part_id, trader_id, issue_id, depo_code, incoming, current, planned) VALUES
    (1, 0, 1001, 'D001', 20000, 21000, 21500),
    (1, 0, 1001, 'D002', 22000, 22100, 22500),
    (1, 0, 1002, 'D002', 120000, 118000, 117500),
    (1, 102, 1001, 'D003', 12000, 12500, 13000),
    (2, 0, 1001, 'X001', 700, 700, 700);

-- Reply 144 reaches the futures windows only for users who may see the
-- securities collateral of the futures sector.
UPDATE priv_user SET secur = 'Y' WHERE sector_id = 3;
