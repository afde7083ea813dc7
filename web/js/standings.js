// League table arithmetic: three points for a win, one for a tie.

export const POINTS_WIN = 3;
export const POINTS_TIE = 1;

export function standingsRows(stats) {
  const rows = stats.map((s) => ({
    id: s.team.id,
    team: s.team.name,
    base: s.team.base && s.team.base.city ? s.team.base.city : (s.team.base && s.team.base.country) || '',
    played: s.wins + s.losses + s.ties,
    wins: s.wins,
    ties: s.ties,
    losses: s.losses,
    points: s.wins * POINTS_WIN + s.ties * POINTS_TIE,
  }));
  rows.sort(tableOrder);
  rows.forEach((row, i) => { row.position = i + 1; });
  return rows;
}

// The league's own order: points, then wins, then fewer losses, then name.
export function tableOrder(a, b) {
  return b.points - a.points || b.wins - a.wins || a.losses - b.losses
    || a.team.localeCompare(b.team) || a.id - b.id;
}
