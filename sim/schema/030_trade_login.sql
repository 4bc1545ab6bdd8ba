-- Log-in checks of the trading server. login_refusal: 0, or the (negative) code
-- the exchange answers this trader's log-in with (-2 power of attorney blocked,
-- -3 power of attorney expired, -4 already working, -8 ...). A blocked
-- participant (1) is refused with -7, (2) with -8.
ALTER TABLE traders ADD COLUMN login_refusal INTEGER NOT NULL DEFAULT 0;
ALTER TABLE participants ADD COLUMN blocked INTEGER NOT NULL DEFAULT 0;
