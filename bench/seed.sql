-- The benchmark's league, replacing the demo data that the service's first
-- start created. bench/run fills in the @NAME@ counts, the bcrypt hash of the
-- login accounts' password, and nothing else; rows come from MariaDB's
-- sequence tables (seq_1_to_N), so seeding takes well under a second.
-- Identifiers run from 1, so the load scripts can draw them at random.
set foreign_key_checks = 0;
truncate table `score`;
truncate table `match`;
truncate table `player`;
truncate table `team`;
truncate table `location`;
truncate table `user`;
set foreign_key_checks = 1;

insert into `location` (`id`, `country`, `city`, `street`, `number`)
select `seq`,
  elt(1 + `seq` % 12, 'Norway', 'Denmark', 'Sweden', 'Finland', 'Iceland', 'Germany',
      'France', 'Spain', 'Italy', 'Portugal', 'Poland', 'Austria'),
  concat('City ', `seq`), concat('Street ', `seq` % 97), cast(`seq` as char)
from `seq_1_to_@LOCATIONS@`;

insert into `team` (`id`, `name`, `base`, `foundation`)
select `seq`, concat('Team ', `seq`), 1 + (`seq` * 7) % @LOCATIONS@,
  date '1850-01-01' + interval (`seq` * 373) day
from `seq_1_to_@TEAMS@`;

-- One player in ten has no team.
insert into `player` (`id`, `name`, `nationality`, `birth_date`, `position`, `team`)
select `seq`, concat('Player ', `seq`),
  elt(1 + `seq` % 8, 'Norwegian', 'Danish', 'Swedish', 'Finnish', 'German', 'French', 'Spanish', 'Italian'),
  date '1985-01-01' + interval (`seq` * 13) % 9000 day,
  elt(1 + `seq` % 4, 'forward', 'defender', 'midfielder', 'keeper'),
  if(`seq` % 10 = 0, null, 1 + `seq` % @TEAMS@)
from `seq_1_to_@PLAYERS@`;

-- Two different teams each; most matches played, a few in the coming days.
insert into `match` (`id`, `date`, `location`, `teamA`, `teamB`)
select `seq`, current_date - interval @MATCHES@ day + interval (`seq` * 11 div 10) day,
  1 + (`seq` * 13) % @LOCATIONS@, 1 + `seq` % @TEAMS@,
  1 + (`seq` % @TEAMS@ + 1 + `seq` % (@TEAMS@ - 1)) % @TEAMS@
from `seq_1_to_@MATCHES@`;

-- Each goal for one of its match's two teams.
insert into `score` (`id`, `player`, `team`, `match`)
select `s`.`seq`, 1 + (`s`.`seq` * 31) % @PLAYERS@, if(`s`.`seq` % 2 = 0, `m`.`teamA`, `m`.`teamB`), `m`.`id`
from `seq_1_to_@SCORES@` as `s` join `match` as `m` on `m`.`id` = 1 + `s`.`seq` % @MATCHES@;

-- Accounts with a session: the cookie carries 'benchtoken' and 22 digits,
-- the row its SHA-256 in lower-case hex, as a login would leave it.
insert into `user` (`name`, `username`, `password`, `token`)
select concat('Bench user ', `seq`), concat('benchuser', `seq`), '@HASH@',
  sha2(concat('benchtoken', lpad(`seq`, 22, '0')), 256)
from `seq_1_to_@USERS@`;

-- Accounts for the login measurements, kept apart so that logging in never
-- ends the sessions the protected adds use.
insert into `user` (`name`, `username`, `password`, `token`)
select concat('Bench login ', `seq`), concat('benchlogin', `seq`), '@HASH@', ''
from `seq_1_to_@USERS@`;
