-- Client register demo data: clients of MC0001 on the stock (F) and currency
-- (C) markets, the old register's list, bases of registration (I) and removal
-- (D), and the country list under its numeric codes.
UPDATE country_codes SET i3 = '643' WHERE i3 = 'RUS';
UPDATE country_codes SET i3 = '398' WHERE i3 = 'KAZ';
UPDATE country_codes SET i3 = '112' WHERE i3 = 'BLR';
UPDATE country_codes SET i3 = '276' WHERE i3 = 'DEU';
INSERT INTO country_codes(i3, country_name) VALUES ('756', 'Швейцария'), ('196', 'Кипр');

INSERT INTO part_client_bases(id, kind, code, basis, dt) VALUES
    (1, 'I', 'I1', 'договор с клиентом', '2014-01-01 00:00:00'),
    (2, 'I', 'I2', 'иное', '2014-01-01 00:00:00'),
    (3, 'D', 'D1', 'расторжение договора с клиентом', '2014-01-01 00:00:00'),
    (4, 'D', 'D2', 'решение контролирующего органа', '2014-01-01 00:00:00');

INSERT INTO part_clients2015(part_id, status, reg_date, user_id, market, firm_code, cl_code, cl_type, cl_doc,
    cl_doc_num, cl_cit, cl_country, trustee, eltr_type, tr_uk_pif, tr_uk_pfr, tr_cl_npf, tr_shov, cvalif,
    invalid, bank, broker, comments, reg_code, resum_adddel, dt_aggr_res, aggr_res) VALUES
    (1, 'A', '2015-02-10 10:15:00', 101, 'F', 'MC0001', '00010', 'I', 'P', '4500 123456', 'R', '643',
     '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', 'Клиент ФР', 'MC0001-F-00010', 'договор с клиентом',
     '2015-02-09 00:00:00', 'Договор 10/15'),
    (1, 'A', '2015-03-12 11:00:00', 101, 'F', 'MC0001', '00011', 'E', 'I', '7701234567', 'R', '643',
     '1', '1', '1', '0', '0', '0', '1', '0', '1', '0', 'Управляющая компания', 'MC0001-F-00011',
     'договор с клиентом', '2015-03-11 00:00:00', 'Договор 11/15'),
    (1, 'A', '2015-04-01 09:30:00', 102, 'F', 'MC0001', '00012', 'I', 'P', 'AB 998877', 'N', '276',
     '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', 'Нерезидент', 'MC0001-F-00012', 'иное',
     '2015-03-31 00:00:00', 'Заявление'),
    (1, 'A', '2015-05-20 14:00:00', 101, 'C', 'MC0001', '00020', 'I', 'P', '4501 654321', 'R', '643',
     '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', 'Клиент ВР', 'MC0001-C-00020', 'договор с клиентом',
     '2015-05-19 00:00:00', 'Договор 20/15'),
    (2, 'A', '2015-06-01 10:00:00', 201, 'F', 'MC0002', '00030', 'I', 'P', '4000 111222', 'R', '643',
     '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', 'Чужой клиент', 'MC0002-F-00030', 'договор с клиентом',
     '2015-06-01 00:00:00', 'Договор 30/15');

INSERT INTO part_clients(part_id, code, doc_type, doc_ident, comments, country_i3, trust_id, reg_code, doc_mem) VALUES
    (1, 'A0001', 'A', '7701000001', 'Резидент', '643', NULL, 'MC0001-00001', '1'),
    (1, 'A0002', 'N', 'X-555', 'Нерезидент', '276', NULL, 'MC0001-00002', '0'),
    (1, 'A0003', 'F', '7701000003', 'ПИФ', '643', '7701999999', 'MC0001-00003', '1'),
    (2, 'B0001', 'A', '7702000001', 'Чужой', '643', NULL, 'MC0002-00001', '1');

-- The second-level flags of clients without a broker.
UPDATE part_clients2015 SET b_trustee = '0', b_eltr_type = '0', b_tr_uk_pif = '0', b_tr_uk_pfr = '0',
    b_tr_shov = '0', b_tr_cl_npf = '0', b_cvalif = '0', b_invalid = '0', b_bank = '0'
    WHERE broker = '0';
