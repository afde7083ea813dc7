import { el, field } from '../dom.js';
import { list, get } from '../api.js';
import { formatDate, placeOf, yearOf, ageOn } from '../format.js';
import { sortableTable } from '../table.js';
import { barChart } from '../chart.js';
import { loadingSection, empty, searchPage } from './common.js';

export const title = 'Teams';

function teamsTable(teams) {
  return el('div', { class: 'table-wrap' }, sortableTable({
    label: 'Teams',
    rows: teams,
    sortKey: 'name',
    sortDir: 'ascending',
    rowKey: (t) => String(t.id),
    columns: [
      { key: 'name', label: 'Team', header: true, value: (t) => t.name,
        cell: (t) => el('a', { href: `#/team/${t.id}` }, t.name) },
      { key: 'base', label: 'Base', value: (t) => placeOf(t.base) },
      { key: 'founded', label: 'Founded', numeric: true, value: (t) => yearOf(t.foundation) },
    ],
  }));
}

export function render() {
  return searchPage({
    heading: 'Teams',
    route: '/api/team/get',
    key: 'teams',
    fields: [
      field({ label: 'Name', name: 'name' }),
      field({ label: 'Country', name: 'country' }),
      field({ label: 'City', name: 'city' }),
    ],
    show: teamsTable,
    none: 'No team matches.',
  });
}

// One team: its base, its squad and its players by nationality.
export function renderTeam(id) {
  const heading = el('h1', { tabindex: '-1' }, 'Team');
  const about = loadingSection('About the team', async () => {
    const teams = await list('/api/team/get', 'teams', { id });
    if (teams.length === 0) throw new Error('there is no such team');
    const team = teams[0];
    heading.textContent = team.name;
    document.title = `${team.name} — League console`;
    return el('dl', { class: 'facts' },
      el('dt', null, 'Base'), el('dd', null, placeOf(team.base)),
      el('dt', null, 'Founded'), el('dd', null, formatDate(team.foundation)));
  });
  const squad = loadingSection('Squad', async () => {
    const players = await list('/api/player/get', 'players', { team: id });
    if (players.length === 0) return empty('No players in this team.');
    return el('div', { class: 'table-wrap' }, sortableTable({
      label: 'Squad',
      rows: players,
      sortKey: 'name',
      sortDir: 'ascending',
      rowKey: (p) => String(p.id),
      columns: [
        { key: 'name', label: 'Name', header: true, value: (p) => p.name },
        { key: 'position', label: 'Position', value: (p) => p.position },
        { key: 'nationality', label: 'Nationality', value: (p) => p.nationality },
        { key: 'age', label: 'Age', numeric: true, narrow: false, value: (p) => ageOn(p.birthdate) ?? '' },
      ],
    }));
  }, { id: 'squad' });
  const nations = loadingSection('Players by nationality', () => nationalityChart(id, 'this team'),
    { id: 'nationalities' });
  return el('div', null, el('p', { class: 'crumbs' }, el('a', { href: '#/teams' }, '← All teams')),
    heading, el('div', { class: 'columns' }, about, nations), squad);
}

export async function nationalityChart(teamId, teamLabel) {
  const answer = await get(`/api/players_by_nationality/${encodeURIComponent(teamId)}`);
  if (!answer.ok) throw new Error(answer.error);
  const stats = answer.data.stats || [];
  if (stats.length === 0) return empty('No players in this team.');
  const items = stats.map((s) => ({ label: s.nationality, value: Number(s.count) }));
  return el('figure', { class: 'chart-figure' },
    barChart(items, { title: `Players of ${teamLabel} by nationality` }),
    el('figcaption', { class: 'muted small' }, 'Number of players of each nationality.'));
}
