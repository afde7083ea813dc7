select `score`.`id`,
  `player`.`id`, `player`.`name`, `player`.`nationality`, `player`.`birth_date`, `player`.`position`,
  `player_team`.`id`, `player_team`.`name`,
  `player_base`.`id`, `player_base`.`country`, `player_base`.`city`, `player_base`.`street`, `player_base`.`number`,
  `player_team`.`foundation`,
  `team`.`id`, `team`.`name`,
  `team_base`.`id`, `team_base`.`country`, `team_base`.`city`, `team_base`.`street`, `team_base`.`number`,
  `team`.`foundation`,
  `match`.`id`, `match`.`date`,
  `venue`.`id`, `venue`.`country`, `venue`.`city`, `venue`.`street`, `venue`.`number`,
  `team_a`.`id`, `team_a`.`name`,
  `team_a_base`.`id`, `team_a_base`.`country`, `team_a_base`.`city`, `team_a_base`.`street`, `team_a_base`.`number`,
  `team_a`.`foundation`,
  `team_b`.`id`, `team_b`.`name`,
  `team_b_base`.`id`, `team_b_base`.`country`, `team_b_base`.`city`, `team_b_base`.`street`, `team_b_base`.`number`,
  `team_b`.`foundation`
from `score`
  join `player` on `player`.`id` = `score`.`player`
  left join `team` as `player_team` on `player_team`.`id` = `player`.`team`
  left join `location` as `player_base` on `player_base`.`id` = `player_team`.`base`
  join `team` on `team`.`id` = `score`.`team`
  join `location` as `team_base` on `team_base`.`id` = `team`.`base`
  join `match` on `match`.`id` = `score`.`match`
  join `location` as `venue` on `venue`.`id` = `match`.`location`
  join `team` as `team_a` on `team_a`.`id` = `match`.`teamA`
  join `location` as `team_a_base` on `team_a_base`.`id` = `team_a`.`base`
  join `team` as `team_b` on `team_b`.`id` = `match`.`teamB`
  join `location` as `team_b_base` on `team_b_base`.`id` = `team_b`.`base`
