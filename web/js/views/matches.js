import { el } from '../dom.js';
import { list } from '../api.js';
import { sideGoals } from '../format.js';
import { loadingSection, empty, matchCard, scorersOf } from './common.js';

export const title = 'Matches';

export function render() {
  const next = loadingSection('Next seven days', async () => {
    const matches = await list('/api/matches', 'matches');
    if (matches.length === 0) return empty('No matches in the next seven days.');
    return el('div', { class: 'matches' }, matches.map((m) => matchCard(m)));
  }, { id: 'next-matches' });

  const all = loadingSection('All matches', async () => {
    const [matches, scores] = await Promise.all([
      list('/api/match/get', 'matches'),
      list('/api/score/get', 'scores'),
    ]);
    if (matches.length === 0) return empty('No matches yet.');
    // Latest first: the page is read for recent results.
    matches.sort((a, b) => b.date.localeCompare(a.date) || b.id - a.id);
    return el('div', { class: 'matches' }, matches.map((m) => matchCard(m, {
      goals: sideGoals(m, scores),
      scorers: scorersOf(m, scores),
    })));
  }, { id: 'all-matches' });

  return el('div', null, el('h1', { tabindex: '-1' }, 'Matches'), next, all);
}
