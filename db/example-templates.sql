-- Example templates, loaded by the demo; a site may load it to try the log
-- download (psql ... -f example-templates.sql). A new database holds no
-- template: the sessions run and are stored all the same, but nothing asks
-- for the instruments' logs. Three templates; "Weekly bump", with the log
-- download and the clearing of both loggers on, becomes the default
-- template of every single-gas instrument (instrument type 9), "Disposable
-- fleet" that of the disposable ones (type 10), as the database manager
-- assigns them.
INSERT INTO templates (templatename, apply_qn, apply_fd, downloaddata, cleardatalogger, cleareventlogger) VALUES
  ('Annual calibration', true, false, false, false, false),
  ('Weekly bump', true, false, true, true, true),
  ('Disposable fleet', false, true, true, false, false);
INSERT INTO instrdetails (instrument_type, instrnumber, defaulttemplate) VALUES
  ('QN', 9, (SELECT templateid FROM templates WHERE templatename = 'Weekly bump')),
  ('FD', 10, (SELECT templateid FROM templates WHERE templatename = 'Disposable fleet'));
