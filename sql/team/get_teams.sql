select `team`.`id`, `team`.`name`,
  `location`.`id`, `location`.`country`, `location`.`city`, `location`.`street`, `location`.`number`,
  `team`.`foundation`
from `team`
  join `location` on `location`.`id` = `team`.`base`
