// Forms to add, change and remove every kind of record. The service judges
// every change; what it refuses is shown beside the form in its own words.
import { el, field, fillOptions, replaceChildren, statusLine } from '../dom.js';
import { list, post } from '../api.js';
import { session, refreshSession } from '../session.js';
import { dayOf, formatDate, placeOf, toApiDate, teamName } from '../format.js';
import { simpleTable } from '../table.js';
import { positionList } from './players.js';

export const title = 'Manage records';

const byName = (a, b) => a.name.localeCompare(b.name) || a.id - b.id;
const matchLabel = (m) => `${formatDate(m.date)}: ${m.teamA.name} v ${m.teamB.name}`;

const locationOptions = (d) => [['', 'Choose a location'],
  ...[...d.locations].sort((a, b) => placeOf(a).localeCompare(placeOf(b))).map((l) => [l.id, placeOf(l)])];
const teamOptions = (d, none = ['', 'Choose a team']) => [none,
  ...[...d.teams].sort(byName).map((t) => [t.id, t.name])];

const KINDS = [
  {
    kind: 'location',
    title: 'Locations',
    noun: 'location',
    plural: 'locations',
    fields: [
      { name: 'country', label: 'Country', required: true },
      { name: 'city', label: 'City' },
      { name: 'street', label: 'Street' },
      { name: 'number', label: 'Number' },
    ],
    values: (r) => ({ country: r.country, city: r.city, street: r.street, number: r.number }),
    describe: (r) => placeOf(r),
    columns: [
      { key: 'country', label: 'Country', value: (r) => r.country },
      { key: 'city', label: 'City', value: (r) => r.city },
      { key: 'street', label: 'Street', narrow: false, value: (r) => [r.street, r.number].filter(Boolean).join(' ') },
    ],
    order: (a, b) => placeOf(a).localeCompare(placeOf(b)) || a.id - b.id,
  },
  {
    kind: 'team',
    title: 'Teams',
    noun: 'team',
    plural: 'teams',
    fields: [
      { name: 'name', label: 'Name', required: true },
      { name: 'base', label: 'Base', type: 'select', options: locationOptions },
      { name: 'foundation', label: 'Founded on', type: 'date' },
    ],
    values: (r) => ({ name: r.name, base: r.base.id, foundation: dayOf(r.foundation) }),
    describe: (r) => r.name,
    columns: [
      { key: 'name', label: 'Name', header: true, value: (r) => r.name },
      { key: 'base', label: 'Base', narrow: false, value: (r) => placeOf(r.base) },
      { key: 'foundation', label: 'Founded', value: (r) => formatDate(r.foundation) },
    ],
    order: byName,
  },
  {
    kind: 'player',
    title: 'Players',
    noun: 'player',
    plural: 'players',
    fields: [
      { name: 'name', label: 'Name', required: true },
      { name: 'nationality', label: 'Nationality' },
      { name: 'birthdate', label: 'Born on', type: 'date' },
      { name: 'position', label: 'Position', list: 'manage-positions' },
      { name: 'team', label: 'Team', type: 'select', options: (d) => teamOptions(d, ['0', 'No team']) },
    ],
    values: (r) => ({ name: r.name, nationality: r.nationality, birthdate: dayOf(r.birthdate),
      position: r.position, team: r.team.id }),
    describe: (r) => r.name,
    columns: [
      { key: 'name', label: 'Name', header: true, value: (r) => r.name },
      { key: 'team', label: 'Team', value: (r) => teamName(r.team) },
      { key: 'position', label: 'Position', narrow: false, value: (r) => r.position },
      { key: 'born', label: 'Born', narrow: false, value: (r) => formatDate(r.birthdate) },
    ],
    order: byName,
  },
  {
    kind: 'match',
    title: 'Matches',
    noun: 'match',
    plural: 'matches',
    fields: [
      { name: 'date', label: 'Date', type: 'date' },
      { name: 'base', label: 'Venue', type: 'select', options: locationOptions },
      { name: 'team_a', label: 'Home side (team A)', type: 'select', options: (d) => teamOptions(d) },
      { name: 'team_b', label: 'Away side (team B)', type: 'select', options: (d) => teamOptions(d) },
    ],
    values: (r) => ({ date: dayOf(r.date), base: r.location.id, team_a: r.teamA.id, team_b: r.teamB.id }),
    describe: (r) => matchLabel(r),
    columns: [
      { key: 'date', label: 'Date', value: (r) => formatDate(r.date) },
      { key: 'teams', label: 'Teams', header: true, value: (r) => `${r.teamA.name} v ${r.teamB.name}` },
      { key: 'venue', label: 'Venue', narrow: false, value: (r) => placeOf(r.location) },
    ],
    order: (a, b) => b.date.localeCompare(a.date) || b.id - a.id,
  },
  {
    kind: 'score',
    title: 'Goals',
    noun: 'goal',
    plural: 'scores',
    fields: [
      { name: 'match', label: 'Match', type: 'select',
        options: (d) => [['', 'Choose a match'], ...[...d.matches].sort((a, b) => b.date.localeCompare(a.date) || b.id - a.id)
          .map((m) => [m.id, matchLabel(m)])] },
      { name: 'player', label: 'Scorer', type: 'select',
        options: (d) => [['', 'Choose a player'], ...[...d.players].sort(byName)
          .map((p) => [p.id, p.team.id ? `${p.name} (${p.team.name})` : p.name])] },
      { name: 'team', label: 'Counts for', type: 'select', options: (d) => teamOptions(d),
        hint: 'The team the goal counts for; it follows the scorer’s team.' },
    ],
    values: (r) => ({ match: r.match.id, player: r.player.id, team: r.team.id }),
    describe: (r) => `${r.player.name} for ${r.team.name}, ${matchLabel(r.match)}`,
    columns: [
      { key: 'match', label: 'Match', value: (r) => matchLabel(r.match) },
      { key: 'player', label: 'Scorer', header: true, value: (r) => r.player.name },
      { key: 'team', label: 'Counts for', narrow: false, value: (r) => r.team.name },
    ],
    order: (a, b) => b.match.date.localeCompare(a.match.date) || b.match.id - a.match.id || a.id - b.id,
  },
];

function section(def, data, reload) {
  let editing = null; // the record being changed, or null when adding
  const status = statusLine();
  const legend = el('legend', null, `Add a ${def.noun}`);
  const submit = el('button', { type: 'submit' }, `Add ${def.noun}`);
  const cancel = el('button', { type: 'button', class: 'secondary', hidden: true }, 'Cancel change');
  const controls = {};
  const form = el('form', { class: 'record-form', novalidate: true, dataset: { kind: def.kind } },
    el('fieldset', null, legend,
      el('div', { class: 'grid' }, def.fields.map((f) => {
        const wrap = field({ label: f.label, name: f.name, type: f.type || 'text', list: f.list,
          hint: f.hint, options: f.options ? f.options(data) : undefined, required: f.required });
        controls[f.name] = wrap.querySelector('input, select');
        return wrap;
      })),
      el('div', { class: 'actions' }, submit, cancel)),
    status.node);
  if (def.kind === 'score') {
    // A goal usually counts for the scorer's own team.
    controls.player.addEventListener('change', () => {
      const player = data.players.find((p) => String(p.id) === controls.player.value);
      if (player && player.team.id) controls.team.value = String(player.team.id);
    });
  }

  function startAdding() {
    editing = null;
    form.reset();
    legend.textContent = `Add a ${def.noun}`;
    submit.textContent = `Add ${def.noun}`;
    cancel.hidden = true;
  }

  function startEditing(record) {
    editing = record;
    const values = def.values(record);
    for (const f of def.fields) controls[f.name].value = String(values[f.name] ?? '');
    legend.textContent = `Change ${def.noun} #${record.id}`;
    submit.textContent = 'Save changes';
    cancel.hidden = false;
    status.clear();
    form.scrollIntoView({ block: 'nearest' });
    controls[def.fields[0].name].focus();
  }

  cancel.addEventListener('click', () => { startAdding(); status.clear(); controls[def.fields[0].name].focus(); });

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const fields = {};
    for (const f of def.fields) {
      const value = controls[f.name].value;
      fields[f.name] = f.type === 'date' ? toApiDate(value) : value;
    }
    const target = editing;
    status.busy(target ? 'Saving…' : 'Adding…');
    const answer = await post(target ? `/api/${def.kind}/modify/${target.id}` : `/api/${def.kind}/add`, fields);
    if (!answer.ok) {
      status.error(answer.error);
      if (answer.status === 401) refreshSession();
      return;
    }
    status.ok(target ? `Saved ${def.noun} #${target.id}.` : `Added ${def.noun} #${answer.data.id}.`);
    startAdding();
    await reload();
    controls[def.fields[0].name].focus();
  });

  async function remove(record, button) {
    if (button.dataset.armed !== 'yes') {
      // A second press confirms, so one stray key press removes nothing.
      button.dataset.armed = 'yes';
      button.textContent = 'Confirm';
      button.setAttribute('aria-label', `Confirm removing ${def.noun} ${def.describe(record)}`);
      setTimeout(() => {
        if (!button.isConnected) return;
        button.dataset.armed = '';
        button.textContent = 'Remove';
        button.setAttribute('aria-label', `Remove ${def.noun} ${def.describe(record)}`);
      }, 6000);
      return;
    }
    status.busy('Removing…');
    const answer = await post(`/api/${def.kind}/remove/${record.id}`);
    if (!answer.ok) {
      status.error(answer.error);
      status.node.focus();
      if (answer.status === 401) refreshSession();
      return;
    }
    status.ok(`Removed ${def.noun} #${record.id}.`);
    if (editing && editing.id === record.id) startAdding();
    await reload();
    status.node.focus();
  }

  const listBox = el('div', { class: 'table-wrap records' });
  function update() {
    for (const f of def.fields) {
      if (f.options) fillOptions(controls[f.name], f.options(data));
    }
    const records = [...data[def.plural]].sort(def.order);
    replaceChildren(listBox, records.length === 0 ? el('p', { class: 'muted' }, `No ${def.plural === 'scores' ? 'goals' : def.plural} yet.`)
      : simpleTable({
        label: `Existing ${def.title.toLowerCase()}`,
        rows: records,
        rowKey: (r) => String(r.id),
        columns: [
          { key: 'id', label: '#', numeric: true, narrow: false, value: (r) => r.id },
          ...def.columns,
          { key: 'actions', label: 'Actions', value: () => '', cell: (r) => el('span', { class: 'row-actions' },
            el('button', { type: 'button', class: 'small secondary', 'aria-label': `Edit ${def.noun} ${def.describe(r)}`,
              onclick: () => startEditing(r) }, 'Edit'),
            el('button', { type: 'button', class: 'small danger', 'aria-label': `Remove ${def.noun} ${def.describe(r)}`,
              onclick: (e) => remove(r, e.currentTarget) }, 'Remove')) },
        ],
      }));
  }

  const node = el('section', { class: 'panel manage', id: `manage-${def.kind}`, 'aria-labelledby': `manage-${def.kind}-title` },
    el('h2', { id: `manage-${def.kind}-title` }, def.title),
    el('div', { class: 'manage-body' },
      form,
      el('details', { class: 'records-box', open: true },
        el('summary', null, `Existing ${def.title.toLowerCase()}`),
        listBox)));
  return { node, update };
}

export function render() {
  if (!session().signedIn) {
    return el('div', null, el('h1', { tabindex: '-1' }, 'Manage records'),
      el('section', { class: 'panel narrow' },
        el('p', null, 'Adding, changing and removing records needs a session.'),
        el('p', null, el('a', { href: '#/account', class: 'button' }, 'Sign in'))));
  }
  const data = { locations: [], teams: [], players: [], matches: [], scores: [] };
  const sections = [];
  const loadStatus = statusLine();
  async function reload() {
    try {
      const [locations, teams, players, matches, scores] = await Promise.all([
        list('/api/location/get', 'locations'),
        list('/api/team/get', 'teams'),
        list('/api/player/get', 'players'),
        list('/api/match/get', 'matches'),
        list('/api/score/get', 'scores'),
      ]);
      Object.assign(data, { locations, teams, players, matches, scores });
      loadStatus.clear();
    } catch (err) {
      loadStatus.error(`Could not load the records: ${err.message}`);
    }
    sections.forEach((s) => s.update());
  }
  for (const def of KINDS) sections.push(section(def, data, reload));
  reload();
  return el('div', null, el('h1', { tabindex: '-1' }, 'Manage records'),
    el('nav', { class: 'jump', 'aria-label': 'Kinds of record' }, el('ul', null,
      KINDS.map((k) => el('li', null, el('a', { href: `#/manage/${k.kind}` }, k.title))))),
    loadStatus.node,
    positionList('manage-positions'),
    sections.map((s) => s.node));
}
