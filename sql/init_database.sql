-- The league's tables. Every reference is enforced by the database and none
-- cascades: removing a row that is still referred to is refused.

create table `location` (
  `id` bigint not null auto_increment,
  `country` varchar(255) not null,
  `city` varchar(255) null,
  `street` varchar(255) null,
  `number` varchar(255) null,
  primary key (`id`),
  key `location_lookup` (`country`(64), `city`(64))
) engine = InnoDB default charset = utf8mb4 collate = utf8mb4_general_ci;

create table `team` (
  `id` bigint not null auto_increment,
  `name` varchar(255) not null,
  `base` bigint not null,
  `foundation` date not null,
  primary key (`id`),
  key `team_name` (`name`),
  key `team_foundation` (`foundation`),
  constraint `team_base` foreign key (`base`) references `location` (`id`)
) engine = InnoDB default charset = utf8mb4 collate = utf8mb4_general_ci;

create table `player` (
  `id` bigint not null auto_increment,
  `name` varchar(255) not null,
  `nationality` varchar(255) not null,
  `birth_date` date not null,
  `position` varchar(255) not null,
  `team` bigint null,
  primary key (`id`),
  key `player_name` (`name`),
  key `player_birth_date` (`birth_date`),
  key `player_team_nationality` (`team`, `nationality`),
  constraint `player_team` foreign key (`team`) references `team` (`id`)
) engine = InnoDB default charset = utf8mb4 collate = utf8mb4_general_ci;

create table `match` (
  `id` bigint not null auto_increment,
  `date` date not null,
  `location` bigint not null,
  `teamA` bigint not null,
  `teamB` bigint not null,
  primary key (`id`),
  key `match_date` (`date`),
  constraint `match_location` foreign key (`location`) references `location` (`id`),
  constraint `match_team_a` foreign key (`teamA`) references `team` (`id`),
  constraint `match_team_b` foreign key (`teamB`) references `team` (`id`)
) engine = InnoDB default charset = utf8mb4 collate = utf8mb4_general_ci;

create table `score` (
  `id` bigint not null auto_increment,
  `player` bigint not null,
  `team` bigint not null,
  `match` bigint not null,
  primary key (`id`),
  key `score_match_team` (`match`, `team`),
  constraint `score_player` foreign key (`player`) references `player` (`id`),
  constraint `score_team` foreign key (`team`) references `team` (`id`),
  constraint `score_match` foreign key (`match`) references `match` (`id`)
) engine = InnoDB default charset = utf8mb4 collate = utf8mb4_general_ci;

-- Accounts. The token column holds the SHA-256 of the session token in hex,
-- or the empty text while the user is logged out, never the token itself.
create table `user` (
  `id` bigint not null auto_increment,
  `name` varchar(255) not null,
  `username` varchar(255) not null,
  `password` varchar(255) not null,
  `token` varchar(64) not null default '',
  primary key (`id`),
  unique key `user_username` (`username`),
  key `user_token` (`token`)
) engine = InnoDB default charset = utf8mb4 collate = utf8mb4_general_ci;
