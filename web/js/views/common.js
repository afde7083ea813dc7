// Pieces the views share: a section that loads its content, a page that
// searches a listing through its filters, and match cards.
import { el, replaceChildren } from '../dom.js';
import { list } from '../api.js';
import { formatDate, shortPlaceOf, isUpcoming } from '../format.js';

// A section with a heading whose body shows "Loading…" until fill() resolves,
// and the reason when it fails.
export function loadingSection(title, fill, { headingLevel = 'h2', id } = {}) {
  const body = el('div', { class: 'section-body', 'aria-busy': 'true' }, el('p', { class: 'muted' }, 'Loading…'));
  const section = el('section', { class: 'panel', id: id || null }, el(headingLevel, null, title), body);
  Promise.resolve().then(fill).then((content) => {
    replaceChildren(body, content);
  }, (err) => {
    replaceChildren(body, el('p', { class: 'status error' }, `Could not load this: ${err.message}`));
  }).finally(() => body.removeAttribute('aria-busy'));
  return section;
}

export function empty(text) {
  return el('p', { class: 'muted empty' }, text);
}

// A page that finds records of one kind through the filters of its listing
// route: a form of the given fields (and anything else the form needs), and
// the results below it, fetched again on every search. show(records) gives
// what the results show of a non-empty list.
export function searchPage({ heading, route, key, fields, extras = [], show, none }) {
  const what = heading.toLowerCase();
  const results = el('div', { class: 'results', 'aria-live': 'polite' });
  const form = el('form', { class: 'filters', role: 'search', 'aria-label': `Find ${what}` },
    el('div', { class: 'filter-fields' }, ...fields),
    ...extras,
    el('div', { class: 'actions' }, el('button', { type: 'submit' }, `Find ${what}`),
      el('button', { type: 'reset', class: 'secondary' }, 'Show all')));

  async function search() {
    const query = Object.fromEntries(new FormData(form));
    replaceChildren(results, el('p', { class: 'muted' }, 'Loading…'));
    try {
      const records = await list(route, key, query);
      replaceChildren(results, ...(records.length ? [show(records)].flat() : [empty(none)]));
    } catch (err) {
      replaceChildren(results, el('p', { class: 'status error' }, `Could not load the ${what}: ${err.message}`));
    }
  }
  form.addEventListener('submit', (e) => { e.preventDefault(); search(); });
  form.addEventListener('reset', () => setTimeout(search));
  search();

  return el('div', null, el('h1', { tabindex: '-1' }, heading),
    el('section', { class: 'panel' }, el('h2', null, `Find ${what}`), form, results));
}

// One match: date, both sides, the score when it has been played, the venue,
// and the scorers when given.
export function matchCard(match, { goals, scorers } = {}) {
  const upcoming = isUpcoming(match.date);
  const score = goals && !upcoming
    ? el('span', { class: 'score', 'aria-label': `${goals[0]} to ${goals[1]}` }, `${goals[0]} – ${goals[1]}`)
    : el('span', { class: 'score vs' }, 'vs');
  return el('article', { class: 'match', dataset: { match: String(match.id) } },
    el('p', { class: 'match-meta' },
      el('time', { datetime: match.date.slice(0, 10) }, formatDate(match.date)),
      ' · ', shortPlaceOf(match.location),
      upcoming ? el('span', { class: 'tag' }, 'upcoming') : null),
    el('p', { class: 'match-line' },
      el('span', { class: 'side side-a' }, match.teamA.name),
      score,
      el('span', { class: 'side side-b' }, match.teamB.name)),
    scorers && scorers.length
      ? el('ul', { class: 'scorers', 'aria-label': 'Goals' }, scorers.map((s) => el('li', null,
        s.player, ' ', el('span', { class: 'muted' }, `(${s.team})`),
        s.count > 1 ? ` ×${s.count}` : '')))
      : null);
}

// The goals of one match, one line per scorer and team, in order of the first goal.
export function scorersOf(match, scores) {
  const lines = new Map();
  for (const s of scores) {
    if (s.match.id !== match.id) continue;
    const key = `${s.player.id}/${s.team.id}`;
    const line = lines.get(key) || { player: s.player.name, team: s.team.name, count: 0 };
    line.count += 1;
    lines.set(key, line);
  }
  return [...lines.values()];
}
