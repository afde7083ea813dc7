import { el } from '../dom.js';
import { list } from '../api.js';
import { standingsRows, tableOrder } from '../standings.js';
import { sortableTable } from '../table.js';
import { loadingSection, empty, matchCard } from './common.js';

export const title = 'Standings';

export function render() {
  const standings = loadingSection('Standings', async () => {
    const stats = await list('/api/teamstats', 'stats');
    if (stats.length === 0) return empty('No teams yet.');
    const rows = standingsRows(stats);
    return el('div', { class: 'table-wrap' },
      sortableTable({
        label: 'Standings',
        rows,
        sortKey: 'position',
        sortDir: 'ascending',
        tiebreak: tableOrder,
        rowKey: (r) => String(r.id),
        columns: [
          { key: 'position', label: 'Position', short: '#', numeric: true, firstDir: 'ascending', value: (r) => r.position },
          { key: 'team', label: 'Team', header: true, value: (r) => r.team,
            cell: (r) => el('a', { href: `#/team/${r.id}` }, r.team) },
          { key: 'base', label: 'Base', narrow: false, value: (r) => r.base },
          { key: 'played', label: 'Played', short: 'P', numeric: true, value: (r) => r.played },
          { key: 'wins', label: 'Wins', short: 'W', numeric: true, value: (r) => r.wins },
          { key: 'ties', label: 'Ties', short: 'T', numeric: true, value: (r) => r.ties },
          { key: 'losses', label: 'Losses', short: 'L', numeric: true, value: (r) => r.losses },
          { key: 'points', label: 'Points', short: 'Pts', numeric: true, value: (r) => r.points },
        ],
      }),
      el('p', { class: 'muted small' }, 'A win is worth 3 points and a tie 1. Only matches played by today count. Select a column heading to sort by it.'));
  }, { id: 'standings' });

  const upcoming = loadingSection('Matches of the next seven days', async () => {
    const matches = await list('/api/matches', 'matches');
    if (matches.length === 0) return empty('No matches in the next seven days.');
    return el('div', { class: 'matches' }, matches.map((m) => matchCard(m)));
  }, { id: 'next-matches' });

  return el('div', null, el('h1', { tabindex: '-1' }, 'League overview'),
    el('div', { class: 'columns' }, standings, upcoming));
}
