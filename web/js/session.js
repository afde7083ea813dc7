// Whether this browser holds a valid session. The service keeps the truth
// (GET /api/auth/valid); the user name is only remembered for the header.
import { get, post } from './api.js';

const NAME_KEY = 'league-console-user';
const listeners = new Set();
const state = { signedIn: false, username: '' };

function publish() {
  listeners.forEach((fn) => fn(state));
}

export function session() {
  return state;
}

export function onSessionChange(fn) {
  listeners.add(fn);
}

export async function refreshSession() {
  const answer = await get('/api/auth/valid');
  const signedIn = answer.ok && answer.data.valid === true;
  let username = '';
  try {
    if (!signedIn) sessionStorage.removeItem(NAME_KEY);
    username = signedIn ? sessionStorage.getItem(NAME_KEY) || '' : '';
  } catch { /* storage may be disabled; the name is only decoration */ }
  if (signedIn !== state.signedIn || username !== state.username) {
    state.signedIn = signedIn;
    state.username = username;
    publish();
  }
  return state;
}

export async function signIn(username, password) {
  const answer = await post('/api/auth/login', { username, password });
  if (answer.ok) {
    try { sessionStorage.setItem(NAME_KEY, username); } catch { /* see above */ }
  }
  await refreshSession();
  return answer;
}

export async function signOut() {
  const answer = await post('/api/auth/logout');
  await refreshSession();
  return answer;
}

export function register(name, username, password) {
  return post('/api/auth/register', { name, username, password });
}
