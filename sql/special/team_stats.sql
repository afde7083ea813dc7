-- Every team, with the matches it has played: those dated today or earlier.
-- More goals than the other side is a win, fewer a loss, as many (0:0
-- included) a tie. Goals counted for a team that is neither side of a match
-- count for no side.
select `team`.`id`, `team`.`name`,
  `base`.`id`, `base`.`country`, `base`.`city`, `base`.`street`, `base`.`number`,
  `team`.`foundation`,
  coalesce(sum(`played`.`own` > `played`.`other`), 0),
  coalesce(sum(`played`.`own` < `played`.`other`), 0),
  coalesce(sum(`played`.`own` = `played`.`other`), 0)
from `team`
  join `location` as `base` on `base`.`id` = `team`.`base`
  left join (
    select `match`.`teamA` as `team`,
      (select count(*) from `score` where `score`.`match` = `match`.`id` and `score`.`team` = `match`.`teamA`) as `own`,
      (select count(*) from `score` where `score`.`match` = `match`.`id` and `score`.`team` = `match`.`teamB`) as `other`
    from `match`
    where `match`.`date` <= curdate()
    union all
    select `match`.`teamB`,
      (select count(*) from `score` where `score`.`match` = `match`.`id` and `score`.`team` = `match`.`teamB`),
      (select count(*) from `score` where `score`.`match` = `match`.`id` and `score`.`team` = `match`.`teamA`)
    from `match`
    where `match`.`date` <= curdate()
  ) as `played` on `played`.`team` = `team`.`id`
group by `team`.`id`, `team`.`name`, `base`.`id`, `base`.`country`, `base`.`city`, `base`.`street`,
  `base`.`number`, `team`.`foundation`
order by `team`.`id`
