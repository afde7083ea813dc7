-- A small league to start from, so that every listing and statistic has
-- something to show. No account is created here: users register themselves.

insert into `location` (`id`, `country`, `city`, `street`, `number`) values
  (1, 'England', 'London', 'Avenell Road', '75'),
  (2, 'England', 'Manchester', 'Sir Matt Busby Way', '1'),
  (3, 'Spain', 'Madrid', 'Avenida de Concha Espina', '1'),
  (4, 'Spain', 'Barcelona', 'Carrer d''Aristides Maillol', '12'),
  (5, 'Germany', 'Munich', 'Werner-Heisenberg-Allee', '25'),
  (6, 'Germany', 'Berlin', null, null);

insert into `team` (`id`, `name`, `base`, `foundation`) values
  (1, 'London Lions', 1, '1886-10-01'),
  (2, 'Manchester Mariners', 2, '1878-03-05'),
  (3, 'Madrid Meteors', 3, '1902-03-06'),
  (4, 'Barcelona Bees', 4, '1899-11-29'),
  (5, 'Munich Mountaineers', 5, '1900-02-27');

insert into `player` (`id`, `name`, `nationality`, `birth_date`, `position`, `team`) values
  (1, 'Alan Archer', 'English', '1994-05-12', 'forward', 1),
  (2, 'Ben Brook', 'English', '1998-11-03', 'goalkeeper', 1),
  (3, 'Carlos Costa', 'Portuguese', '2001-02-17', 'midfielder', 1),
  (4, 'David Dunn', 'Scottish', '1996-07-21', 'defender', 2),
  (5, 'Eric Evans', 'Welsh', '2003-01-09', 'forward', 2),
  (6, 'Felipe Fuentes', 'Spanish', '1993-09-30', 'forward', 3),
  (7, 'Gonzalo Gil', 'Argentinian', '2000-04-14', 'midfielder', 3),
  (8, 'Hugo Herrera', 'Spanish', '2004-06-02', 'defender', 4),
  (9, 'Iker Ibarra', 'Spanish', '1999-12-25', 'forward', 4),
  (10, 'Jonas Jäger', 'German', '1997-08-08', 'goalkeeper', 5),
  (11, 'Karl König', 'German', '2002-10-19', 'forward', 5),
  (12, 'Luca Lombardi', 'Italian', '1995-03-27', 'midfielder', null);

insert into `match` (`id`, `date`, `location`, `teamA`, `teamB`) values
  (1, '2024-08-17', 1, 1, 2),
  (2, '2024-08-24', 3, 3, 4),
  (3, '2024-09-01', 5, 5, 1),
  (4, '2024-09-14', 4, 4, 2),
  (5, curdate() + interval 3 day, 2, 2, 3);

insert into `score` (`player`, `team`, `match`) values
  (1, 1, 1), (1, 1, 1), (4, 2, 1),
  (6, 3, 2), (9, 4, 2),
  (11, 5, 3), (11, 5, 3), (10, 5, 3), (3, 1, 3),
  (9, 4, 4)
