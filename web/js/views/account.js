import { el, field, statusLine } from '../dom.js';
import { session, signIn, signOut, register } from '../session.js';

export const title = 'Sign in';

export function render() {
  if (session().signedIn) {
    const status = statusLine();
    return el('div', null, el('h1', { tabindex: '-1' }, 'Your session'),
      el('section', { class: 'panel narrow' },
        el('p', null, session().username ? `You are signed in as ${session().username}.` : 'You are signed in.'),
        el('p', null, el('a', { href: '#/manage' }, 'Manage the records')),
        el('button', { type: 'button', onclick: async () => {
          status.busy('Signing out…');
          const answer = await signOut();
          if (answer.ok) window.location.hash = '#/';
          else status.error(answer.error);
        } }, 'Sign out'),
        status.node));
  }

  const inStatus = statusLine();
  const signInForm = el('form', { class: 'stack', 'aria-labelledby': 'signin-title', novalidate: true },
    field({ label: 'User name', name: 'username', autocomplete: 'username', required: true }),
    field({ label: 'Password', name: 'password', type: 'password', autocomplete: 'current-password', required: true }),
    el('div', { class: 'actions' }, el('button', { type: 'submit' }, 'Sign in')),
    inStatus.node);
  signInForm.addEventListener('submit', async (e) => {
    e.preventDefault();
    const data = new FormData(signInForm);
    inStatus.busy('Signing in…');
    const answer = await signIn(data.get('username'), data.get('password'));
    if (answer.ok) window.location.hash = '#/manage';
    else { inStatus.error(answer.error); inStatus.node.focus(); }
  });

  const upStatus = statusLine();
  const signUpForm = el('form', { class: 'stack', 'aria-labelledby': 'signup-title', novalidate: true },
    field({ label: 'Your name', name: 'name', autocomplete: 'name' }),
    field({ label: 'User name', name: 'username', autocomplete: 'username', required: true }),
    field({ label: 'Password', name: 'password', type: 'password', autocomplete: 'new-password', required: true,
      hint: 'At most 72 bytes.' }),
    el('div', { class: 'actions' }, el('button', { type: 'submit' }, 'Create account')),
    upStatus.node);
  signUpForm.addEventListener('submit', async (e) => {
    e.preventDefault();
    const data = new FormData(signUpForm);
    upStatus.busy('Creating the account…');
    const answer = await register(data.get('name'), data.get('username'), data.get('password'));
    if (answer.ok) {
      upStatus.ok('Account created. Sign in with it.');
      signInForm.elements.username.value = data.get('username');
      signUpForm.reset();
      signInForm.elements.password.focus();
    } else {
      upStatus.error(answer.error);
      upStatus.node.focus();
    }
  });

  return el('div', null, el('h1', { tabindex: '-1' }, 'Sign in or create an account'),
    el('div', { class: 'columns even' },
      el('section', { class: 'panel' }, el('h2', { id: 'signin-title' }, 'Sign in'), signInForm),
      el('section', { class: 'panel' }, el('h2', { id: 'signup-title' }, 'Create an account'), signUpForm)));
}
