select `m`.`id`, greatest(`m`.`goals_a`, `m`.`goals_b`), least(`m`.`goals_a`, `m`.`goals_b`), `m`.`date`,
  `venue`.`id`, `venue`.`country`, `venue`.`city`, `venue`.`street`, `venue`.`number`,
  `team_a`.`id`, `team_a`.`name`,
  `team_a_base`.`id`, `team_a_base`.`country`, `team_a_base`.`city`, `team_a_base`.`street`, `team_a_base`.`number`,
  `team_a`.`foundation`,
  `team_b`.`id`, `team_b`.`name`,
  `team_b_base`.`id`, `team_b_base`.`country`, `team_b_base`.`city`, `team_b_base`.`street`, `team_b_base`.`number`,
  `team_b`.`foundation`
from (
  select `match`.`id`, `match`.`date`, `match`.`location`, `match`.`teamA`, `match`.`teamB`,
    (select count(*) from `score` where `score`.`match` = `match`.`id` and `score`.`team` = `match`.`teamA`) as `goals_a`,
    (select count(*) from `score` where `score`.`match` = `match`.`id` and `score`.`team` = `match`.`teamB`) as `goals_b`
  from `match`
  where 1 = 1%s
) as `m`
  join `location` as `venue` on `venue`.`id` = `m`.`location`
  join `team` as `team_a` on `team_a`.`id` = `m`.`teamA`
  join `location` as `team_a_base` on `team_a_base`.`id` = `team_a`.`base`
  join `team` as `team_b` on `team_b`.`id` = `m`.`teamB`
  join `location` as `team_b_base` on `team_b_base`.`id` = `team_b`.`base`
order by `m`.`date`, `m`.`id`
