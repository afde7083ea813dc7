// Dates travel as RFC 3339 texts at UTC midnight; they are read and written
// in UTC throughout so that no visitor's time zone moves a match to another day.

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const ZERO_DATE = '0001-01-01';

// "2024-05-17T00:00:00Z" -> "2024-05-17", or '' for no date.
export function dayOf(rfc3339) {
  const day = typeof rfc3339 === 'string' ? rfc3339.slice(0, 10) : '';
  return /^\d{4}-\d{2}-\d{2}$/.test(day) && day !== ZERO_DATE ? day : '';
}

// "2024-05-17T00:00:00Z" -> "17 May 2024"
export function formatDate(rfc3339) {
  const day = dayOf(rfc3339);
  if (!day) return '—';
  const [y, m, d] = day.split('-').map(Number);
  return `${d} ${MONTHS[m - 1]} ${y}`;
}

// The value of a date input ("2024-05-17") as the API wants it.
export function toApiDate(inputValue) {
  return /^\d{4}-\d{2}-\d{2}$/.test(inputValue) ? `${inputValue}T00:00:00Z` : '';
}

export function todayUtc() {
  return new Date().toISOString().slice(0, 10);
}

export function isUpcoming(rfc3339) {
  const day = dayOf(rfc3339);
  return day !== '' && day > todayUtc();
}

export function yearOf(rfc3339) {
  const day = dayOf(rfc3339);
  return day ? day.slice(0, 4) : '—';
}

// A player's age in whole years on today's UTC date.
export function ageOn(birth, today = todayUtc()) {
  const day = dayOf(birth);
  if (!day) return null;
  const [by, bm, bd] = day.split('-').map(Number);
  const [ty, tm, td] = today.split('-').map(Number);
  return ty - by - (tm < bm || (tm === bm && td < bd) ? 1 : 0);
}

export function placeOf(location) {
  if (!location || !location.id) return '—';
  const street = [location.street, location.number].filter(Boolean).join(' ');
  return [street, location.city, location.country].filter(Boolean).join(', ');
}

export function shortPlaceOf(location) {
  if (!location || !location.id) return '—';
  return [location.city, location.country].filter(Boolean).join(', ') || placeOf(location);
}

export function teamName(team) {
  return team && team.id ? team.name : 'no team';
}

// The two sides' goals, counted from the match's scores; a goal credited to
// a team that plays neither side counts for nobody, as in the statistics.
export function sideGoals(match, scores) {
  let a = 0;
  let b = 0;
  for (const s of scores) {
    if (s.match.id !== match.id) continue;
    if (s.team.id === match.teamA.id) a += 1;
    else if (s.team.id === match.teamB.id) b += 1;
  }
  return [a, b];
}
