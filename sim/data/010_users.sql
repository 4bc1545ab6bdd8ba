INSERT INTO participants(part_id, code, name) VALUES
    (1, 'MC0001', 'ДЕМО-БРОКЕР'),
    (2, 'MC0002', 'ДРУГОЙ УЧАСТНИК');

-- trader1/secret, trader2/secret2, chief1/chief, trader3/secret3 (participant 2)
INSERT INTO traders(trader_id, part_id, login, digest, name, is_chief) VALUES
    (101, 1, 'trader1', 'FD3C6E892D67', 'Иванов И.И.', 0),
    (102, 1, 'trader2', 'E49EEE604181', 'Петров П.П.', 0),
    (103, 1, 'chief1',  '8F75AEAFA7ED', 'Сидоров С.С.', 1),
    (201, 2, 'trader3', '64618568D6EF', 'Кузнецов К.К.', 0);
