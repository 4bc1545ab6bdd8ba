-- Report-side demo data: MC0001 is a participant of type 3 (every report item
-- shows); trader1 has report rights on the stock (1), currency (2), futures (3)
-- and ETS (8) markets; trader3 has a rights row without the right.
UPDATE participants SET partyp_id = 3, ral_deal = 'MC0001' WHERE part_id = 1;
UPDATE participants SET partyp_id = 1, ral_deal = 'MC0002' WHERE part_id = 2;
UPDATE participants SET partyp_id = 1, ral_deal = 'MC0023' WHERE part_id = 23;

INSERT INTO rpt_priv_user(trader_id, sector_id, granted) VALUES
    (101, 2, 'Y'), (101, 18, 'Y'), (101, 3, 'Y'), (101, 26, 'Y'),
    (201, 2, 'N');

INSERT INTO rpt_settings(id, min_version) VALUES (1, 20016);

INSERT INTO country_codes(i3, country_name) VALUES
    ('RUS', 'Россия'), ('KAZ', 'Казахстан'), ('BLR', 'Беларусь'), ('DEU', 'Германия');
