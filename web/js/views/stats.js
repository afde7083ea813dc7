import { el, field, fillOptions, replaceChildren } from '../dom.js';
import { list } from '../api.js';
import { formatDate } from '../format.js';
import { loadingSection, empty } from './common.js';
import { playersTable } from './players.js';
import { nationalityChart } from './teams.js';

export const title = 'Statistics';

export function render() {
  const youngest = loadingSection('Five youngest players', async () => {
    const players = await list('/api/top5_youngest', 'players');
    if (players.length === 0) return empty('No players yet.');
    return el('ol', { class: 'ranked' }, players.map((p) => el('li', null,
      el('strong', null, p.name), ' ',
      el('span', { class: 'muted' }, `born ${formatDate(p.birthdate)} · ${p.team.id ? p.team.name : 'no team'}`))));
  }, { id: 'youngest' });

  const oldest = loadingSection('Squad of the oldest team', async () => {
    const players = await list('/api/oldest_team', 'players');
    if (players.length === 0) return empty('The oldest team has no players.');
    const team = players[0].team;
    return el('div', null,
      el('p', null, el('a', { href: `#/team/${team.id}` }, team.name), ` — founded ${formatDate(team.foundation)}`),
      playersTable(players, `Squad of ${team.name}`));
  }, { id: 'oldest' });

  const chartBox = el('div', { class: 'chart-box', 'aria-live': 'polite' });
  const picker = field({ label: 'Team', name: 'team', type: 'select', options: [] });
  const select = picker.querySelector('select');
  async function showChart() {
    const option = select.selectedOptions[0];
    if (!option) return;
    replaceChildren(chartBox, el('p', { class: 'muted' }, 'Loading…'));
    try {
      replaceChildren(chartBox, await nationalityChart(option.value, option.textContent));
    } catch (err) {
      replaceChildren(chartBox, el('p', { class: 'status error' }, `Could not load this: ${err.message}`));
    }
  }
  select.addEventListener('change', showChart);
  const nations = loadingSection('Players by nationality', async () => {
    const teams = await list('/api/team/get', 'teams');
    if (teams.length === 0) return empty('No teams yet.');
    teams.sort((a, b) => a.name.localeCompare(b.name));
    fillOptions(select, teams.map((t) => [t.id, t.name]));
    showChart();
    return el('div', null, el('form', { class: 'inline', onsubmit: (e) => e.preventDefault() }, picker), chartBox);
  }, { id: 'nationalities' });

  return el('div', null, el('h1', { tabindex: '-1' }, 'Statistics'),
    el('div', { class: 'columns' }, youngest, nations), oldest);
}
