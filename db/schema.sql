-- The shared PostgreSQL database as the administration program creates it at
-- schema version 24: every table, column and sequence that dockhost reads or
-- writes. Names are unquoted (PostgreSQL folds them to lower case), except the
-- per-gas columns of the gases "CO+" and "CO-", whose names hold the sign.
-- Every key column of the datalog and event tables is a serial column, so its
-- sequence is <table>_<column>_seq.
--
-- Conventions of the data: a numeric column without a value holds -999; in
-- template and defaults columns -999 leaves an instrument setting unchanged
-- and -888 asks for the maker's default. Instrument type codes are 'QN' (the
-- single-gas instrument, model 9) and 'FD' (the disposable one, model 10).

-- Schema version and the lowest program version the database accepts (in
-- hundredths: 663 stands for 6.63). The programs read the first row.
CREATE TABLE db_version (
    db_version                   integer NOT NULL,
    norvale_req                  integer NOT NULL
);
INSERT INTO db_version (db_version, norvale_req) VALUES (24, 663);

-- E-mail notification options (first row).
CREATE TABLE emailoptions (
    emailenabled                 boolean NOT NULL DEFAULT false,
    recipient1                   text,
    addedmsgtext                 text,
    smtpipaddress                text
);

-- Users of the security login.
CREATE TABLE users (
    user_id                      text PRIMARY KEY,
    password                     text NOT NULL,
    technician                   boolean NOT NULL DEFAULT false,
    administrative               boolean NOT NULL DEFAULT false
);

-- Instrument templates. Adjustable values are integers: -999 unchanged,
-- -888 the maker's default, 0/1 for on/off options.
CREATE TABLE templates (
    templateid                   serial PRIMARY KEY,
    templatename                 text NOT NULL,
    apply_qn                     boolean NOT NULL DEFAULT false,
    apply_fd                     boolean NOT NULL DEFAULT false,
    downloaddata                 boolean NOT NULL DEFAULT false,
    cleardatalogger              boolean NOT NULL DEFAULT false,
    cleareventlogger             boolean NOT NULL DEFAULT false,
    instrcalduereminder          integer DEFAULT -999,
    calibratedaysenabled         boolean NOT NULL DEFAULT false,
    calibratedays                integer DEFAULT -999,
    coceilingalarm               integer DEFAULT -999,
    cowarningalarm               integer DEFAULT -999,
    costelalarm                  integer DEFAULT -999,
    cotwaalarm                   integer DEFAULT -999,
    cocalgasvalue                integer DEFAULT -999,
    h2sceilingalarm              integer DEFAULT -999,
    h2swarningalarm              integer DEFAULT -999,
    h2sstelalarm                 integer DEFAULT -999,
    h2stwaalarm                  integer DEFAULT -999,
    h2scalgasvalue               integer DEFAULT -999,
    so2ceilingalarm              integer DEFAULT -999,
    so2warningalarm              integer DEFAULT -999,
    so2stelalarm                 integer DEFAULT -999,
    so2twaalarm                  integer DEFAULT -999,
    so2calgasvalue               integer DEFAULT -999,
    "co-ceilingalarm"            integer DEFAULT -999,
    "co-warningalarm"            integer DEFAULT -999,
    "co-stelalarm"               integer DEFAULT -999,
    "co-twaalarm"                integer DEFAULT -999,
    "co-calgasvalue"             integer DEFAULT -999,
    cl2ceilingalarm              integer DEFAULT -999,
    cl2warningalarm              integer DEFAULT -999,
    cl2stelalarm                 integer DEFAULT -999,
    cl2twaalarm                  integer DEFAULT -999,
    cl2calgasvalue               integer DEFAULT -999,
    clo2ceilingalarm             integer DEFAULT -999,
    clo2warningalarm             integer DEFAULT -999,
    clo2stelalarm                integer DEFAULT -999,
    clo2twaalarm                 integer DEFAULT -999,
    clo2calgasvalue              integer DEFAULT -999,
    nh3ceilingalarm              integer DEFAULT -999,
    nh3warningalarm              integer DEFAULT -999,
    nh3stelalarm                 integer DEFAULT -999,
    nh3twaalarm                  integer DEFAULT -999,
    nh3calgasvalue               integer DEFAULT -999,
    no2ceilingalarm              integer DEFAULT -999,
    no2warningalarm              integer DEFAULT -999,
    no2stelalarm                 integer DEFAULT -999,
    no2twaalarm                  integer DEFAULT -999,
    no2calgasvalue               integer DEFAULT -999,
    ph3ceilingalarm              integer DEFAULT -999,
    ph3warningalarm              integer DEFAULT -999,
    ph3stelalarm                 integer DEFAULT -999,
    ph3twaalarm                  integer DEFAULT -999,
    ph3calgasvalue               integer DEFAULT -999,
    hcnceilingalarm              integer DEFAULT -999,
    hcnwarningalarm              integer DEFAULT -999,
    hcnstelalarm                 integer DEFAULT -999,
    hcntwaalarm                  integer DEFAULT -999,
    hcncalgasvalue               integer DEFAULT -999,
    "co+ceilingalarm"            integer DEFAULT -999,
    "co+warningalarm"            integer DEFAULT -999,
    "co+stelalarm"               integer DEFAULT -999,
    "co+twaalarm"                integer DEFAULT -999,
    "co+calgasvalue"             integer DEFAULT -999,
    lelceilingalarm              integer DEFAULT -999,
    lelwarningalarm              integer DEFAULT -999,
    lelstelalarm                 integer DEFAULT -999,
    leltwaalarm                  integer DEFAULT -999,
    lelcalgasvalue               integer DEFAULT -999,
    o2lowalarm                   integer DEFAULT -999,
    o2ceilingalarm               integer DEFAULT -999,
    samplinginterval             integer DEFAULT -999,
    securitybeepinterval         integer DEFAULT -999,
    steltime                     integer DEFAULT -999,
    peakreadingsenabled          integer DEFAULT -999,
    stelreadingsenabled          integer DEFAULT -999,
    twareadingsenabled           integer DEFAULT -999,
    alarmlatch                   integer DEFAULT -999,
    callock                      integer DEFAULT -999,
    neveroff                     integer DEFAULT -999,
    vibratingalarm               integer DEFAULT -999,
    bumpinterval                 integer DEFAULT -999,
    alarmtone                    integer DEFAULT -999,
    alarmackenabled              integer DEFAULT -999,
    h2sdecimal                   integer DEFAULT -999
);
CREATE INDEX templates_templatename_idx ON templates (templatename);

-- The default template of each instrument type, looked up by type code and
-- by model number.
CREATE TABLE instrdetails (
    instrument_type              text PRIMARY KEY,
    instrnumber                  integer NOT NULL UNIQUE,
    defaulttemplate              integer NOT NULL DEFAULT 0
);

-- The maker's defaults per sensor code.
CREATE TABLE quilantdefaults (
    sensor_id                    integer PRIMARY KEY,
    dangeralarm                  integer,
    warningalarm                 integer,
    stelalarm                    integer,
    twaalarm                     integer,
    sampling_interval            integer,
    security_interval            integer,
    steltime                     integer,
    instrcalduereminder          integer,
    bumpinterval                 integer,
    alarmtone                    integer,
    peakreadings                 boolean,
    twareadings                  boolean,
    stelreadings                 boolean,
    latchalarm                   boolean,
    callock                      boolean,
    neveroff                     boolean,
    vibratingalarm               boolean,
    alarmackenabled              boolean,
    maxsensres                   boolean
);

-- Default calibration gas values and automatic span limits per instrument
-- type code: sensor name + defaultautospancal, gas name + min/maxautospancal.
CREATE TABLE autocalgasranges (
    instrumenttype               text PRIMARY KEY,
    o2defaultautospancal         integer,
    o2minautospancal             integer,
    o2maxautospancal             integer,
    codefaultautospancal         integer,
    cominautospancal             integer,
    comaxautospancal             integer,
    h2sdefaultautospancal        integer,
    h2sminautospancal            integer,
    h2smaxautospancal            integer,
    so2defaultautospancal        integer,
    so2minautospancal            integer,
    so2maxautospancal            integer,
    "co-defaultautospancal"      integer,
    "co-minautospancal"          integer,
    "co-maxautospancal"          integer,
    cl2defaultautospancal        integer,
    cl2minautospancal            integer,
    cl2maxautospancal            integer,
    clo2defaultautospancal       integer,
    clo2minautospancal           integer,
    clo2maxautospancal           integer,
    nh3defaultautospancal        integer,
    nh3minautospancal            integer,
    nh3maxautospancal            integer,
    no2defaultautospancal        integer,
    no2minautospancal            integer,
    no2maxautospancal            integer,
    ph3defaultautospancal        integer,
    ph3minautospancal            integer,
    ph3maxautospancal            integer,
    hcndefaultautospancal        integer,
    hcnminautospancal            integer,
    hcnmaxautospancal            integer,
    "co+defaultautospancal"      integer,
    "co+minautospancal"          integer,
    "co+maxautospancal"          integer,
    leldefaultautospancal        integer,
    lelminautospancal            integer,
    lelmaxautospancal            integer
);

-- One row per instrument.
CREATE TABLE instrument_information (
    instrumentid                 serial PRIMARY KEY,
    instrument_type              text NOT NULL,
    serial_number                text NOT NULL,
    username                     text,
    manager                      text,
    owner                        text,
    email1                       text,
    location                     text,
    department                   text,
    servicehistory               text,
    revisionhistory              text,
    instrplaceinservice          timestamp,
    templateid                   integer NOT NULL DEFAULT 0,
    templatename                 text,
    comments                     text,
    o2_name                      text,
    o2_serial                    text,
    lel_name                     text,
    lel_serial                   text,
    hc_name                      text,
    hc_serial                    text,
    tox1_name                    text,
    tox1_serial                  text,
    tox2_name                    text,
    tox2_serial                  text,
    tox3_name                    text,
    tox3_serial                  text,
    co2_name                     text,
    co2_serial                   text,
    rechargeable                 integer,
    locked                       boolean NOT NULL DEFAULT false,
    tagged                       boolean NOT NULL DEFAULT false,
    outofservice                 boolean NOT NULL DEFAULT false,
    UNIQUE (instrument_type, serial_number)
);
CREATE INDEX instrument_information_serial_idx ON instrument_information (serial_number);

-- One calibration row per test, found by serial number and test date-time.
CREATE TABLE quilant (
    quilantid                    serial PRIMARY KEY,
    type                         text,
    systemcode                   text,
    date_time                    timestamp NOT NULL,
    id_num                       integer,
    otp_ver                      text,
    software_ver                 text,
    voltage                      text,
    disposablemonths             integer,
    disposabledays               integer,
    serial_number                text NOT NULL,
    sensor_id                    integer,
    controllerid                 text,
    dockid                       text,
    locked                       boolean NOT NULL DEFAULT false,
    userid                       text,
    settings                     integer,
    security_interval            integer,
    sampling_interval            integer,
    remindinterval               integer,
    steltime                     integer,
    peakreadingsenabled          boolean,
    stelreadingsenabled          boolean,
    twareadingsenabled           boolean,
    alarmlatch                   boolean,
    option_flags                 integer,
    fullcaldate                  timestamp,
    templatename                 text,
    templateid                   integer,
    neveroff                     boolean,
    vibratingalarm               boolean,
    bumpinterval                 integer,
    bumptestonly                 boolean,
    livemode                     integer,
    nextgen                      boolean,
    audiotstpeak                 integer,
    audiotstmin                  integer,
    audiotstparmmin              integer,
    audiotstparmspan             integer,
    alarmtone                    integer,
    alarmackenabled              integer,
    maxsensres                   integer,
    twahours                     integer,
    clamping                     integer
);
CREATE INDEX quilant_serial_date_idx ON quilant (serial_number, date_time);

-- One sensor row per test and sensor.
CREATE TABLE sensordata (
    sensordataid                 serial PRIMARY KEY,
    userid                       text,
    systemcode                   text,
    date_time                    timestamp NOT NULL,
    instrument_type              text NOT NULL,
    instr_serial_number          text NOT NULL,
    sensor_name                  text,
    sensor_serial                text,
    manuf_serial                 text,
    manuf_location               text,
    manuf_date                   text,
    warranty_exp                 text,
    def_low_alarm                integer,
    def_ceiling_alarm            integer,
    def_stel_alarm               integer,
    def_twa_alarm                integer,
    dockfirmware                 text,
    pcsoftwareversion            text,
    low_alarm                    integer,
    ceiling_alarm                integer,
    ceiling_warning              integer,
    stel_alarm                   integer,
    twa_alarm                    integer,
    sensor_display_order         integer,
    cal_gas_value                integer,
    cal_gas_concentration        integer,
    max_possible_span            integer,
    old_span                     integer,
    bumpresponse                 integer,
    bumptime                     integer,
    t63                          integer,
    bumptestonly                 boolean,
    temperature_low_alarm        integer,
    temperature_high_alarm       integer,
    info                         integer,
    zero_cal_current             integer,
    span_cal_current             integer,
    min_current                  integer,
    max_current                  integer,
    span_cal_gas_type            integer,
    zero_correct                 integer,
    span_correct                 integer,
    min_current_delta            integer,
    min_current_delta2           integer,
    warn_low_alarm               integer,
    warn_stel_alarm              integer,
    warn_twa_alarm               integer,
    warn_ceiling_alarm           integer,
    def2_ceiling_alarm           integer,
    def2_stel_alarm              integer,
    def2_twa_alarm               integer,
    sensor_version               integer,
    max_current_delta            integer,
    min_auto_span_cal            integer,
    max_auto_span_cal            integer,
    min_auto_span_cal2           integer,
    max_auto_span_cal2           integer,
    min_auto_span_time           integer,
    auto_span_stability          integer,
    prove_time                   integer,
    zero_band                    integer,
    span_band                    integer,
    sensor_service_date_time     timestamp,
    zero_date_time1              timestamp,
    zero_date_time2              timestamp,
    zero_date_time3              timestamp,
    zero_date_time4              timestamp,
    zero_date_time5              timestamp,
    zero_date_time6              timestamp,
    zero_date_time7              timestamp,
    zero_date_time8              timestamp,
    span_date_time1              timestamp,
    span_date_time2              timestamp,
    span_date_time3              timestamp,
    span_date_time4              timestamp,
    span_date_time5              timestamp,
    span_date_time6              timestamp,
    span_date_time7              timestamp,
    span_date_time8              timestamp,
    calgaslotnum                 text,
    calgasponum                  text,
    templatename                 text,
    templateid                   integer
);
CREATE INDEX sensordata_lookup_idx
    ON sensordata (instr_serial_number, date_time, instrument_type, sensor_name, sensor_serial);

-- One results row per test, with the whole test report.
CREATE TABLE results (
    resultid                     serial PRIMARY KEY,
    systemcode                   text,
    test_report                  text,
    result                       text,
    date_time                    timestamp NOT NULL,
    serial_number                text NOT NULL,
    model                        integer NOT NULL
);
CREATE INDEX results_lookup_idx ON results (serial_number, date_time, model);

-- Events of an instrument's event log and their sensor values.
CREATE TABLE eventdata (
    evtidx                       serial PRIMARY KEY,
    instrument_type              text NOT NULL,
    instr_serial_number          text NOT NULL,
    starttime                    timestamp NOT NULL,
    stoptime                     timestamp,
    duration                     integer,
    voccode                      integer,
    comments                     text
);
CREATE INDEX eventdata_lookup_idx ON eventdata (instrument_type, instr_serial_number, starttime);
CREATE INDEX eventdata_starttime_idx ON eventdata (starttime);

CREATE TABLE eventsensors (
    evtsenidx                    serial PRIMARY KEY,
    evtidx                       integer NOT NULL,
    senid                        integer,
    sensorslot                   integer,
    sensor_name                  text,
    sensor_serial                text,
    pmax                         integer,
    pmin                         integer,
    pavg                         integer
);
CREATE INDEX eventsensors_evtidx_idx ON eventsensors (evtidx, sensorslot);

-- Datalog sessions, their sensor summaries and their records.
CREATE TABLE sesdata (
    sesidx                       serial PRIMARY KEY,
    instrument_type              text NOT NULL,
    instr_serial_number          text NOT NULL,
    starttime                    timestamp NOT NULL,
    stoptime                     timestamp,
    usertext                     text,
    locationtext                 text,
    userid                       integer,
    locationid                   integer,
    alarmstatus1                 integer,
    alarmstatus2                 integer,
    voccode                      integer,
    lelgascode                   integer,
    ppmperlel                    integer,
    settings                     integer,
    software_ver                 text,
    alarmflags                   integer,
    numofpts                     integer,
    sampleint                    integer,
    tempmin                      integer,
    tempmax                      integer,
    comments                     text
);
CREATE INDEX sesdata_lookup_idx ON sesdata (instrument_type, instr_serial_number, starttime);
CREATE INDEX sesdata_starttime_idx ON sesdata (starttime);

CREATE TABLE sessensors (
    sessensorsidx                serial PRIMARY KEY,
    sesidx                       integer NOT NULL,
    senid                        integer,
    sensorslot                   integer,
    sensor_name                  text,
    sensor_serial                text,
    instr_serial_number          text,
    instrument_type              text,
    pmax                         integer,
    pmin                         integer,
    pavg                         integer,
    stel                         integer,
    twa                          integer,
    dangeralmlow                 integer,
    warnalmlow                   integer,
    needscal                     integer,
    dangeralmhigh                integer,
    warnalmhigh                  integer,
    stelalm                      integer,
    twaalm                       integer,
    lastzero                     timestamp,
    lastspan                     timestamp,
    sensoralms                   integer
);
CREATE INDEX sessensors_lookup_idx ON sessensors (sesidx, sensorslot, senid);

CREATE TABLE dldata (
    dlidx                        serial PRIMARY KEY,
    sesidx                       integer NOT NULL,
    rectime                      timestamp,
    tempmin                      integer,
    tempmax                      integer,
    batt                         integer,
    alarmstatus1                 integer,
    alarmstatus2                 integer,
    alarmstatus3                 integer,
    alarmstatus4                 integer
);
CREATE INDEX dldata_sesidx_idx ON dldata (sesidx, dlidx);

CREATE TABLE dlsensors (
    dlsensorsidx                 serial PRIMARY KEY,
    sesidx                       integer NOT NULL,
    dlidx                        integer NOT NULL,
    senid                        integer,
    sensor_name                  text,
    sensor_serial                text,
    pmax                         integer,
    pmin                         integer,
    pavg                         integer,
    stel                         integer,
    twa                          integer,
    alarmflags                   integer
);
CREATE INDEX dlsensors_sesidx_idx ON dlsensors (sesidx);
CREATE INDEX dlsensors_dlidx_idx ON dlsensors (dlidx);
