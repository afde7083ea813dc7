import { el, field, fillOptions } from '../dom.js';
import { list } from '../api.js';
import { formatDate, ageOn, teamName } from '../format.js';
import { sortableTable } from '../table.js';
import { searchPage } from './common.js';

export const title = 'Players';

export function playersTable(players, label = 'Players') {
  return el('div', { class: 'table-wrap' }, sortableTable({
    label,
    rows: players,
    sortKey: 'name',
    sortDir: 'ascending',
    rowKey: (p) => String(p.id),
    columns: [
      { key: 'name', label: 'Name', header: true, value: (p) => p.name },
      { key: 'team', label: 'Team', value: (p) => teamName(p.team),
        cell: (p) => (p.team.id ? el('a', { href: `#/team/${p.team.id}` }, p.team.name) : el('span', { class: 'muted' }, 'no team')) },
      { key: 'position', label: 'Position', value: (p) => p.position },
      { key: 'nationality', label: 'Nationality', narrow: false, value: (p) => p.nationality },
      { key: 'born', label: 'Born', narrow: false, value: (p) => p.birthdate.slice(0, 10), cell: (p) => formatDate(p.birthdate) },
      { key: 'age', label: 'Age', numeric: true, value: (p) => ageOn(p.birthdate) ?? '' },
    ],
  }));
}

const POSITIONS = ['goalkeeper', 'defender', 'midfielder', 'forward'];

export function positionList(id) {
  return el('datalist', { id }, POSITIONS.map((p) => el('option', { value: p })));
}

export function render() {
  const team = field({ label: 'Team', name: 'team', type: 'select', options: [['', 'Any team']] });
  list('/api/team/get', 'teams').then((teams) => {
    teams.sort((a, b) => a.name.localeCompare(b.name));
    fillOptions(team.querySelector('select'), [['', 'Any team'], ...teams.map((t) => [t.id, t.name])]);
  }, () => { /* the filter still works without the team list */ });

  return searchPage({
    heading: 'Players',
    route: '/api/player/get',
    key: 'players',
    fields: [
      field({ label: 'Name', name: 'name' }),
      field({ label: 'Nationality', name: 'nationality' }),
      field({ label: 'Position', name: 'position', list: 'filter-positions' }),
      team,
    ],
    extras: [positionList('filter-positions')],
    show: (players) => [
      el('p', { class: 'muted small' }, players.length === 1 ? '1 player' : `${players.length} players`),
      playersTable(players),
    ],
    none: 'No player matches.',
  });
}
