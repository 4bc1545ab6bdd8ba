INSERT INTO sim_meta(key, value) VALUES ('schema_version', '1');
