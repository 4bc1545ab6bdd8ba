-- An off-system instrument's quote list is its live public offers: a new
-- offer and a change of an offer's state change the list, so its book
-- sequence follows them and the connections that watch it get it again.
CREATE TRIGGER offers_book_insert AFTER INSERT ON offers
BEGIN
    UPDATE tools SET book_seq = NEW.seq WHERE issue_id = NEW.issue_id AND book_seq < NEW.seq;
END;

CREATE TRIGGER offers_book_update AFTER UPDATE OF state, seq, price, volume ON offers
BEGIN
    UPDATE tools SET book_seq = NEW.seq WHERE issue_id = NEW.issue_id AND book_seq < NEW.seq;
END;
