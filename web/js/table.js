// A table whose column headers sort it. Each header is a button, so it is
// reached with Tab and pressed with Enter or Space; aria-sort tells assistive
// technology which column orders the rows.
import { el, replaceChildren } from './dom.js';

function compareValues(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { sensitivity: 'base', numeric: true });
}

// columns: [{key, label, short?, value(row), cell?(row), numeric?, narrow?, header?, firstDir?}]
// A column sorts first descending when numeric (most points first), else
// ascending, unless firstDir says otherwise.
// narrow: false hides the column on a phone's width; header: true makes the
// column's cells the rows' headers.
export function sortableTable({ caption, columns, rows, sortKey, sortDir, tiebreak, rowKey, label }) {
  let key = sortKey;
  let dir = sortDir;
  const headers = new Map();
  const tbody = el('tbody');

  function sorted() {
    const column = columns.find((c) => c.key === key);
    const sign = dir === 'ascending' ? 1 : -1;
    return [...rows].sort((a, b) => sign * compareValues(column.value(a), column.value(b))
      || (tiebreak ? tiebreak(a, b) : 0));
  }

  function renderBody() {
    replaceChildren(tbody, sorted().map((row) => el('tr', { dataset: rowKey ? { key: rowKey(row) } : {} },
      columns.map((c) => el(c.header ? 'th' : 'td', {
        class: [c.numeric && 'num', c.narrow === false && 'wide-only'],
        dataset: { col: c.key },
        scope: c.header ? 'row' : null,
      }, c.cell ? c.cell(row) : c.value(row))))));
    for (const [k, th] of headers) {
      if (k === key) th.setAttribute('aria-sort', dir); else th.removeAttribute('aria-sort');
      th.querySelector('.sort-mark').textContent = k === key ? (dir === 'ascending' ? '▲' : '▼') : '';
    }
  }

  const head = el('tr', null, columns.map((c) => {
    const button = el('button', {
      type: 'button',
      class: 'sort',
      onclick: () => {
        if (key === c.key) dir = dir === 'ascending' ? 'descending' : 'ascending';
        else { key = c.key; dir = c.firstDir || (c.numeric ? 'descending' : 'ascending'); }
        renderBody();
      },
    },
    c.short ? [el('span', { class: 'short', 'aria-hidden': 'true' }, c.short), el('span', { class: 'long' }, c.label)] : c.label,
    el('span', { class: 'sort-mark', 'aria-hidden': 'true' }));
    const th = el('th', { scope: 'col', class: [c.numeric && 'num', c.narrow === false && 'wide-only'], title: c.short ? c.label : null }, button);
    headers.set(c.key, th);
    return th;
  }));

  const table = el('table', { class: 'data sortable', 'aria-label': label || null },
    caption ? el('caption', null, caption) : null,
    el('thead', null, head),
    tbody);
  renderBody();
  return table;
}

// A plain table for short listings.
export function simpleTable({ caption, columns, rows, rowKey, label }) {
  return el('table', { class: 'data', 'aria-label': label || null },
    caption ? el('caption', null, caption) : null,
    el('thead', null, el('tr', null, columns.map((c) => el('th', {
      scope: 'col', class: [c.numeric && 'num', c.narrow === false && 'wide-only'],
    }, c.label)))),
    el('tbody', null, rows.map((row) => el('tr', { dataset: rowKey ? { key: rowKey(row) } : {} },
      columns.map((c) => el(c.header ? 'th' : 'td', {
        class: [c.numeric && 'num', c.narrow === false && 'wide-only'],
        dataset: { col: c.key },
        scope: c.header ? 'row' : null,
      }, c.cell ? c.cell(row) : c.value(row)))))));
}
