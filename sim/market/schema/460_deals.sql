-- Deal details the own-deal windows show besides the common ones: the
-- depositor texts of markets 4 and 5 and the REPO collateral of each side.
ALTER TABLE deals ADD COLUMN buy_depo_text TEXT NOT NULL DEFAULT '';
ALTER TABLE deals ADD COLUMN sell_depo_text TEXT NOT NULL DEFAULT '';
ALTER TABLE deals ADD COLUMN buy_collateral TEXT NOT NULL DEFAULT '';
ALTER TABLE deals ADD COLUMN sell_collateral TEXT NOT NULL DEFAULT '';
