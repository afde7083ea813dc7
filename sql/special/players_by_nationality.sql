-- Nationalities of one team's players, the most common first. Nationalities
-- compare as all texts of the league do: without regard to letter case.
select `player`.`nationality`, count(*)
from `player`
where `player`.`team` = ?
group by `player`.`nationality`
order by count(*) desc, `player`.`nationality`
