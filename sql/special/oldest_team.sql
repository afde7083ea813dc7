-- The players of the team founded first; among teams founded on the same
-- day, the one added first.
select `player`.`id`, `player`.`name`, `player`.`nationality`, `player`.`birth_date`, `player`.`position`,
  `team`.`id`, `team`.`name`,
  `base`.`id`, `base`.`country`, `base`.`city`, `base`.`street`, `base`.`number`,
  `team`.`foundation`
from `player`
  join `team` on `team`.`id` = `player`.`team`
  join `location` as `base` on `base`.`id` = `team`.`base`
where `team`.`id` = (select `oldest`.`id` from `team` as `oldest` order by `oldest`.`foundation`, `oldest`.`id` limit 1)
order by `player`.`id`
