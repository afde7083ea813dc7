-- Latest birth dates first; among equal birth dates the player added first.
select `player`.`id`, `player`.`name`, `player`.`nationality`, `player`.`birth_date`, `player`.`position`,
  `team`.`id`, `team`.`name`,
  `base`.`id`, `base`.`country`, `base`.`city`, `base`.`street`, `base`.`number`,
  `team`.`foundation`
from `player`
  left join `team` on `team`.`id` = `player`.`team`
  left join `location` as `base` on `base`.`id` = `team`.`base`
order by `player`.`birth_date` desc, `player`.`id`
limit 5
