// Talks to the service on the same origin, so the session cookie "token"
// travels with every call. Every answer comes back as
// {ok, status, data, error}; error is the service's own {"error": "..."} text
// when it gave one.

function withQuery(path, query) {
  if (!query) return path;
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null && value !== '') params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

async function call(method, path, { query, fields } = {}) {
  const init = { method, credentials: 'same-origin', headers: { Accept: 'application/json' } };
  if (method === 'POST') init.body = new URLSearchParams(fields || {});
  let response;
  try {
    response = await fetch(withQuery(path, query), init);
  } catch {
    return { ok: false, status: 0, data: null, error: 'the service cannot be reached' };
  }
  let data = null;
  if ((response.headers.get('Content-Type') || '').includes('application/json')) {
    try { data = await response.json(); } catch { data = null; }
  }
  if (response.ok && data !== null) return { ok: true, status: response.status, data, error: null };
  let error;
  if (data && typeof data.error === 'string') error = data.error;
  else if (response.status >= 500) error = `the service failed (HTTP ${response.status})`;
  else error = `unexpected answer (HTTP ${response.status})`;
  return { ok: false, status: response.status, data, error };
}

export function get(path, query) {
  return call('GET', path, { query });
}

export function post(path, fields) {
  return call('POST', path, { fields });
}

// A listing's records; the service answers {"teams": null} when none match.
export async function list(path, plural, query) {
  const answer = await get(path, query);
  if (!answer.ok) throw new Error(answer.error);
  const items = answer.data[plural];
  return Array.isArray(items) ? items : [];
}
