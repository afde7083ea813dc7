// The console's shell: hash navigation between the views, and the header's
// session controls. The server only serves files, so every view lives behind
// "#/..." in this one page.
import { el, replaceChildren } from './dom.js';
import { session, onSessionChange, refreshSession, signOut } from './session.js';
import * as standings from './views/standings.js';
import * as matches from './views/matches.js';
import * as teams from './views/teams.js';
import * as players from './views/players.js';
import * as stats from './views/stats.js';
import * as account from './views/account.js';
import * as manage from './views/manage.js';

const VIEWS = { '': standings, matches, teams, players, stats, account, manage };
const main = document.getElementById('main');
let current = { name: null, arg: null };

function parseHash() {
  const hash = window.location.hash;
  if (!hash.startsWith('#/')) return null;
  const [name = '', arg = null] = hash.slice(2).split('/');
  return { name: decodeURIComponent(name), arg: arg === null ? null : decodeURIComponent(arg) };
}

function markNav(name) {
  for (const link of document.querySelectorAll('.site-nav a[data-route]')) {
    if (link.dataset.route === name || (name === 'team' && link.dataset.route === 'teams')) {
      link.setAttribute('aria-current', 'page');
    } else {
      link.removeAttribute('aria-current');
    }
  }
}

function focusHeading() {
  const heading = main.querySelector('h1');
  (heading || main).focus({ preventScroll: false });
}

function show({ moveFocus }) {
  const route = parseHash();
  if (!route) return; // an in-page anchor such as the skip link
  // Jumping between the kinds of record keeps the manage view's forms as they are.
  if (route.name === 'manage' && current.name === 'manage' && route.arg && session().signedIn) {
    const target = document.getElementById(`manage-${route.arg}`);
    if (target) { target.scrollIntoView({ block: 'start' }); target.querySelector('h2').setAttribute('tabindex', '-1'); target.querySelector('h2').focus(); }
    return;
  }
  let node;
  let title;
  if (route.name === 'team' && /^[1-9][0-9]*$/.test(route.arg || '')) {
    node = teams.renderTeam(route.arg);
    title = 'Team';
  } else if (Object.hasOwn(VIEWS, route.name)) {
    node = VIEWS[route.name].render();
    title = VIEWS[route.name].title;
  } else {
    node = el('div', null, el('h1', { tabindex: '-1' }, 'Not found'),
      el('p', null, 'There is no such page. ', el('a', { href: '#/' }, 'Go to the standings.')));
    title = 'Not found';
  }
  current = route;
  document.title = `${title} — League console`;
  replaceChildren(main, node);
  markNav(route.name);
  if (moveFocus) focusHeading();
  if (route.name === 'manage' && route.arg) {
    const target = document.getElementById(`manage-${route.arg}`);
    if (target) target.scrollIntoView({ block: 'start' });
  }
}

function showSession(state) {
  document.getElementById('who').textContent = state.signedIn
    ? (state.username ? `Signed in as ${state.username}` : 'Signed in') : '';
  document.getElementById('sign-in-link').hidden = state.signedIn;
  document.getElementById('sign-out').hidden = !state.signedIn;
  document.getElementById('manage-link').hidden = !state.signedIn;
}

document.querySelector('.skip-link').addEventListener('click', (e) => {
  e.preventDefault();
  focusHeading();
});

document.getElementById('sign-out').addEventListener('click', async () => {
  await signOut();
  if (window.location.hash !== '#/') window.location.hash = '#/';
});

onSessionChange((state) => {
  showSession(state);
  // Views that look different with and without a session follow it.
  if (current.name === 'account' || current.name === 'manage') show({ moveFocus: false });
});

window.addEventListener('hashchange', () => {
  show({ moveFocus: true });
  // A session may have begun or ended in another tab.
  refreshSession();
});

(async () => {
  if (!parseHash()) history.replaceState(null, '', '#/');
  showSession(session());
  show({ moveFocus: false });
  await refreshSession();
})();
