#!/usr/bin/env node
// Checks every HTTP answer that the integration tests recorded against the
// API description, so that the description cannot drift from the service.
//
//   node tests/openapi/validate.mjs docs/openapi.yaml exchanges.jsonl [options]
//
// The integration tests append one JSON line per answer to the file named by
// LEAGUE_EXCHANGES: {"method","target","status","contentType","body"}, and
// "truncated": true when the body was too large to keep.
// For each line whose method and path (query stripped) name an operation of
// the description, the answer's status must be documented for it, its media
// type must be one the response declares, a JSON body must validate against
// the response's schema (JSON Schema 2020-12, $refs resolved) with its
// members in the documented order, and a response declared without content
// must have an empty body (the 500 answers). Every answer of the route
// listing must name exactly the operations of the description.
// 404 answers and redirects belong to the router, not to a route, and lines
// whose path names no operation (other test servers, unknown paths) are
// skipped; both are counted in the summary.
//
// Options:
//   --show N                 list at most N mismatches (default 10)
//   --require-every-route    also fail when an operation was never seen
//
// Exits 0 when every checked line conforms, 1 on any mismatch (or when no
// line could be checked at all), 2 on a usage or input error.

import fs from 'node:fs';
import readline from 'node:readline';
import YAML from 'yaml';
import Ajv2020Module from 'ajv/dist/2020.js';
import addFormatsModule from 'ajv-formats';

const Ajv2020 = Ajv2020Module.default ?? Ajv2020Module;
const addFormats = addFormatsModule.default ?? addFormatsModule;

const METHODS = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace'];
const SCHEMA_BASE = 'urn:league:openapi';

function usage(message) {
  if (message) console.error(`validate.mjs: ${message}`);
  console.error('usage: node validate.mjs <openapi.yaml> <exchanges.jsonl> [--show N] [--require-every-route]');
  process.exit(2);
}

function parseArgs(argv) {
  const args = { files: [], show: 10, requireEveryRoute: false };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--show') {
      const n = Number(argv[++i]);
      if (!Number.isInteger(n) || n < 0) usage('--show needs a count');
      args.show = n;
    } else if (a === '--require-every-route') {
      args.requireEveryRoute = true;
    } else if (a.startsWith('--')) {
      usage(`unknown option ${a}`);
    } else {
      args.files.push(a);
    }
  }
  if (args.files.length !== 2) usage();
  return args;
}

// Follows a local reference such as '#/components/responses/ServerError'.
function resolvePointer(doc, ref) {
  if (!ref.startsWith('#/')) throw new Error(`only local references are supported: ${ref}`);
  let node = doc;
  for (const raw of ref.slice(2).split('/')) {
    const part = raw.replace(/~1/g, '/').replace(/~0/g, '~');
    if (node === null || typeof node !== 'object' || !(part in node)) throw new Error(`unresolved reference ${ref}`);
    node = node[part];
  }
  return node;
}

function deref(doc, node) {
  const seen = new Set();
  while (node && typeof node === 'object' && typeof node.$ref === 'string') {
    if (seen.has(node.$ref)) throw new Error(`reference cycle at ${node.$ref}`);
    seen.add(node.$ref);
    node = resolvePointer(doc, node.$ref);
  }
  return node;
}

// A copy of a schema whose references to components/schemas point into the
// one schema document that holds them all under $defs.
function rebase(schema, prefix) {
  if (Array.isArray(schema)) return schema.map((s) => rebase(s, prefix));
  if (schema === null || typeof schema !== 'object') return schema;
  const out = {};
  for (const [k, v] of Object.entries(schema)) {
    if (k === '$ref' && typeof v === 'string') {
      if (!v.startsWith('#/components/schemas/')) throw new Error(`a schema may refer only to components/schemas: ${v}`);
      out[k] = prefix + v.slice('#/components/schemas/'.length);
    } else {
      out[k] = rebase(v, prefix);
    }
  }
  return out;
}

function makeAjv(doc) {
  const ajv = new Ajv2020({
    allErrors: true,
    strict: true, // unknown keywords in the description are errors, not silently ignored
    strictTypes: false, // "properties" beside "allOf" without its own "type" is intended
    strictRequired: false,
    validateFormats: true,
  });
  addFormats(ajv);
  // OpenAPI's own format names and annotation keywords.
  ajv.addFormat('int32', { type: 'number', validate: (n) => Number.isInteger(n) && n >= -(2 ** 31) && n < 2 ** 31 });
  ajv.addFormat('int64', { type: 'number', validate: (n) => Number.isInteger(n) });
  ajv.addFormat('password', true);
  ajv.addKeyword({ keyword: 'example', schemaType: ['object', 'array', 'string', 'number', 'boolean', 'null'] });
  const schemas = doc.components?.schemas ?? {};
  ajv.addSchema({ $id: SCHEMA_BASE, $defs: rebase(schemas, '#/$defs/') });
  // Compile every component once, so that a misspelt keyword anywhere in
  // them fails here (strict mode) rather than going unnoticed.
  for (const name of Object.keys(schemas)) ajv.compile({ $ref: `${SCHEMA_BASE}#/$defs/${name}` });
  return ajv;
}

// The members of every answer object come in the order in which the
// description lists its properties. Returns the first place where they do
// not, or null. Within oneOf/anyOf the branch whose members fit is followed.
function keyOrderProblem(doc, schema, value, where = '(body)') {
  schema = deref(doc, schema);
  if (!schema || typeof schema !== 'object' || value === null || typeof value !== 'object') return null;
  if (Array.isArray(value)) {
    const items = collect(doc, schema, (s) => (s.items ? [s.items] : []));
    for (let i = 0; i < value.length; ++i)
      for (const it of items) {
        const p = keyOrderProblem(doc, it, value[i], `${where}/${i}`);
        if (p) return p;
      }
    return null;
  }
  const branches = [...(schema.oneOf ?? []), ...(schema.anyOf ?? [])].map((b) => deref(doc, b));
  if (branches.length) {
    const fitting = branches.filter((b) => fits(doc, b, value));
    if (fitting.length === 1) {
      const p = keyOrderProblem(doc, fitting[0], value, where);
      if (p) return p;
    }
  }
  const order = [];
  for (const props of collect(doc, schema, (s) => (s.properties ? [s.properties] : [])))
    for (const k of Object.keys(props)) if (!order.includes(k)) order.push(k);
  const keys = Object.keys(value).filter((k) => order.includes(k));
  const expected = order.filter((k) => keys.includes(k));
  if (keys.join('\u0000') !== expected.join('\u0000'))
    return `${where}: members in the order ${JSON.stringify(keys)}, documented ${JSON.stringify(expected)}`;
  for (const k of keys)
    for (const props of collect(doc, schema, (s) => (s.properties?.[k] ? [s.properties] : []))) {
      const p = keyOrderProblem(doc, props[k], value[k], `${where}/${k}`);
      if (p) return p;
    }
  return null;
}

// What pick() gives for a schema, its $ref target and its allOf members.
function collect(doc, schema, pick, seen = new Set()) {
  schema = deref(doc, schema);
  if (!schema || typeof schema !== 'object' || seen.has(schema)) return [];
  seen.add(schema);
  const out = [];
  for (const member of schema.allOf ?? []) out.push(...collect(doc, member, pick, seen));
  out.push(...pick(schema));
  return out;
}

function fits(doc, branch, value) {
  const required = collect(doc, branch, (s) => s.required ?? []);
  if (!required.every((k) => k in value)) return false;
  const props = collect(doc, branch, (s) => (s.properties ? Object.keys(s.properties) : []));
  const closed = collect(doc, branch, (s) => (s.additionalProperties === false ? [true] : [])).length > 0;
  return !closed || Object.keys(value).every((k) => props.includes(k));
}

function mediaTypeOf(contentType) {
  const [type, ...params] = String(contentType ?? '').split(';');
  const parameters = {};
  for (const p of params) {
    const eq = p.indexOf('=');
    if (eq < 0) continue;
    parameters[p.slice(0, eq).trim().toLowerCase()] = p.slice(eq + 1).trim().replace(/^"(.*)"$/, '$1').toLowerCase();
  }
  return { type: type.trim().toLowerCase(), parameters };
}

function isJson(mediaType) {
  return mediaType === 'application/json' || /^application\/[^;]+\+json$/.test(mediaType);
}

// The operations of the description, each with a matcher for request paths.
function operationsOf(doc) {
  const ops = [];
  for (const [template, rawItem] of Object.entries(doc.paths ?? {})) {
    const item = deref(doc, rawItem);
    const pattern = template
      .split('/')
      .map((seg) => (/^\{[^}]+\}$/.test(seg) ? '[^/]+' : seg.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')))
      .join('/');
    for (const method of METHODS) {
      if (!item[method]) continue;
      ops.push({
        method: method.toUpperCase(),
        template,
        listed: template.replace(/\{([^}]+)\}/g, ':$1'), // as the route listing writes it
        regex: new RegExp(`^${pattern}$`),
        operation: item[method],
        seen: new Map(), // status -> count
      });
    }
  }
  return ops;
}

// Tests of the router serve the route-listing handler beside routes of their
// own. Their listing is told from the service's by naming no described route
// but the listing itself; a service listing with one route too many or too
// few still names the others, and is checked.
const LISTING = '/api/endpoints';
function isTestRouterListing(entry, described) {
  if (Number(entry.status) !== 200) return false;
  let value;
  try {
    value = JSON.parse(entry.body);
  } catch {
    return false;
  }
  if (!Array.isArray(value) || value.length === 0) return false;
  const routes = value.map((e) => (e && typeof e === 'object' ? `${e.method} ${e.path}` : ''));
  return routes.every((r) => r === `GET ${LISTING}` || !described.has(r)) && routes.some((r) => r !== `GET ${LISTING}`);
}

function pathOf(target) {
  let t = String(target ?? '');
  const scheme = /^[a-z][a-z0-9+.-]*:\/\/[^/]*/i.exec(t);
  if (scheme) t = t.slice(scheme[0].length) || '/';
  const q = t.search(/[?#]/);
  return q < 0 ? t : t.slice(0, q);
}

function shorten(text, limit = 600) {
  const s = String(text);
  return s.length > limit ? `${s.slice(0, limit)}… (${s.length} bytes)` : s;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const [descriptionFile, exchangesFile] = args.files;

  let doc;
  try {
    doc = YAML.parse(fs.readFileSync(descriptionFile, 'utf8'));
  } catch (e) {
    usage(`cannot read ${descriptionFile}: ${e.message}`);
  }
  if (!doc || typeof doc !== 'object' || !String(doc.openapi ?? '').startsWith('3.1')) usage(`${descriptionFile} is not an OpenAPI 3.1 document`);
  if (!fs.existsSync(exchangesFile)) usage(`${exchangesFile} does not exist`);

  const ajv = makeAjv(doc);
  const ops = operationsOf(doc);
  const validators = new Map(); // key -> compiled validator
  const mismatches = [];
  const counts = { lines: 0, checked: 0, notFound: 0, redirects: 0, otherPaths: 0, testRouters: 0, truncated: 0, unreadable: 0 };
  const described = new Set(ops.map((o) => `${o.method} ${o.listed}`));
  const otherPaths = new Map();
  const listings = []; // bodies of the route listing, compared with the description below

  const fail = (lineNo, entry, reason) => mismatches.push({ lineNo, entry, reason });

  const validatorFor = (key, schema) => {
    if (!validators.has(key)) validators.set(key, ajv.compile(rebase(schema, `${SCHEMA_BASE}#/$defs/`)));
    return validators.get(key);
  };

  const input = readline.createInterface({ input: fs.createReadStream(exchangesFile, 'utf8'), crlfDelay: Infinity });
  let lineNo = 0;
  for await (const line of input) {
    ++lineNo;
    if (!line.trim()) continue;
    ++counts.lines;
    let entry;
    try {
      entry = JSON.parse(line);
    } catch (e) {
      ++counts.unreadable;
      fail(lineNo, { body: line }, `the line is not JSON: ${e.message}`);
      continue;
    }
    const status = Number(entry.status);
    const method = String(entry.method ?? '').toUpperCase();
    const path = pathOf(entry.target);
    if (status === 404) {
      ++counts.notFound;
      continue;
    }
    if (status >= 300 && status < 400) {
      ++counts.redirects;
      continue;
    }
    const op = ops.find((o) => o.method === method && o.regex.test(path));
    if (!op) {
      ++counts.otherPaths;
      const k = `${method} ${path}`;
      otherPaths.set(k, (otherPaths.get(k) ?? 0) + 1);
      continue;
    }
    if (op.listed === LISTING && isTestRouterListing(entry, described)) {
      ++counts.testRouters;
      continue;
    }
    ++counts.checked;
    op.seen.set(status, (op.seen.get(status) ?? 0) + 1);
    const where = `${op.method} ${op.template} → ${status}`;

    const responses = op.operation.responses ?? {};
    const rawResponse = responses[String(status)] ?? responses[`${String(status)[0]}XX`] ?? responses.default;
    if (!rawResponse) {
      fail(lineNo, entry, `${where}: status ${status} is not documented for this operation`);
      continue;
    }
    const response = deref(doc, rawResponse);
    const body = typeof entry.body === 'string' ? entry.body : '';
    const content = response.content ?? {};
    const declared = Object.keys(content);

    if (declared.length === 0) {
      if (body.length !== 0) fail(lineNo, entry, `${where}: the response is documented without a body, but one came`);
      continue;
    }

    const got = mediaTypeOf(entry.contentType);
    const key = declared.find((k) => {
      const want = mediaTypeOf(k);
      if (want.type !== got.type && want.type !== '*/*' && !(want.type.endsWith('/*') && got.type.startsWith(want.type.slice(0, -1))))
        return false;
      return Object.entries(want.parameters).every(([p, v]) => got.parameters[p] === v);
    });
    if (!key) {
      fail(lineNo, entry, `${where}: content type "${entry.contentType ?? ''}" is not among the documented ${declared.join(', ')}`);
      continue;
    }
    const media = content[key];
    if (!isJson(got.type)) continue; // nothing of this API answers another media type
    if (entry.truncated === true) {
      ++counts.truncated; // the recorder kept status and content type only
      continue;
    }
    let value;
    try {
      value = JSON.parse(body);
    } catch (e) {
      fail(lineNo, entry, `${where}: the body is not JSON (${e.message})${body === '' ? '; it is empty' : ''}`);
      continue;
    }
    if (!media.schema) {
      fail(lineNo, entry, `${where}: the response declares ${key} without a schema`);
      continue;
    }
    const validate = validatorFor(`${op.method} ${op.template} ${status} ${key}`, media.schema);
    if (!validate(value)) {
      const errors = validate.errors
        .slice(0, 8)
        .map((e) => `${e.instancePath || '(body)'} ${e.message}${e.params && Object.keys(e.params).length ? ` ${JSON.stringify(e.params)}` : ''}`)
        .join('; ');
      fail(lineNo, entry, `${where}: the body does not match the schema: ${errors}`);
      continue;
    }
    const disorder = keyOrderProblem(doc, media.schema, value);
    if (disorder) {
      fail(lineNo, entry, `${where}: ${disorder}`);
      continue;
    }
    if (op.listed === LISTING && status === 200) listings.push({ lineNo, entry, value });
  }

  // The route listing must name exactly the operations of the description.
  for (const { lineNo: n, entry, value } of listings) {
    if (!Array.isArray(value)) continue;
    const listed = new Set(value.map((e) => `${e.method} ${e.path}`));
    const missing = [...described].filter((r) => !listed.has(r));
    const extra = [...listed].filter((r) => !described.has(r));
    if (missing.length || extra.length)
      fail(n, entry, `the route listing differs from the description: not listed ${JSON.stringify(missing)}, not described ${JSON.stringify(extra)}`);
  }

  // Summary.
  console.log(`${exchangesFile}: ${counts.lines} answers recorded`);
  console.log(
    `  checked ${counts.checked}; skipped ${counts.notFound} with 404, ${counts.redirects} redirects, ` +
      `${counts.otherPaths} on paths of no described route, ${counts.testRouters} route listings of test routers` +
      (counts.truncated ? `; ${counts.truncated} bodies not recorded (too large), checked for status and type only` : '') +
      (counts.unreadable ? `; ${counts.unreadable} unreadable lines` : ''),
  );
  if (otherPaths.size) {
    const top = [...otherPaths.entries()].sort((a, b) => b[1] - a[1]).slice(0, 5);
    console.log(`  paths of no described route, most frequent: ${top.map(([k, v]) => `${k} ×${v}`).join(', ')}`);
  }
  console.log(`\nroutes × statuses seen (${ops.length} described operations):`);
  const width = Math.max(...ops.map((o) => `${o.method} ${o.template}`.length));
  for (const o of ops) {
    const name = `${o.method} ${o.template}`.padEnd(width);
    const documented = Object.keys(o.operation.responses ?? {});
    const cells = documented.map((s) => `${s}:${o.seen.get(Number(s)) ?? 0}`);
    const undocumented = [...o.seen.keys()].filter((s) => !documented.includes(String(s))).map((s) => `${s}(undocumented):${o.seen.get(s)}`);
    console.log(`  ${name}  ${[...cells, ...undocumented].join('  ')}`);
  }
  const never = ops.filter((o) => o.seen.size === 0);
  console.log(never.length ? `\nnever seen: ${never.map((o) => `${o.method} ${o.template}`).join(', ')}` : '\nevery described route was seen');
  const unseenStatuses = ops.flatMap((o) =>
    Object.keys(o.operation.responses ?? {})
      .filter((s) => !o.seen.has(Number(s)))
      .map((s) => `${o.method} ${o.template} ${s}`),
  );
  console.log(`documented answers never seen (${unseenStatuses.length}): ${unseenStatuses.join(', ') || 'none'}`);

  let failed = false;
  if (mismatches.length) {
    failed = true;
    console.log(`\n${mismatches.length} mismatches${mismatches.length > args.show ? `, the first ${args.show}` : ''}:`);
    for (const m of mismatches.slice(0, args.show)) {
      console.log(`\n  line ${m.lineNo}: ${m.reason}`);
      if (m.entry.method) console.log(`    request: ${m.entry.method} ${m.entry.target}`);
      if (m.entry.contentType !== undefined) console.log(`    content type: ${JSON.stringify(m.entry.contentType)}`);
      console.log(`    body: ${shorten(m.entry.body ?? '')}`);
    }
  }
  if (counts.checked === 0) {
    failed = true;
    console.log('\nno recorded answer belongs to a described route: nothing was checked');
  }
  if (args.requireEveryRoute && never.length) {
    failed = true;
    console.log(`\n--require-every-route: ${never.length} described routes were never seen`);
  }
  console.log(failed ? '\nFAILED' : '\nOK: every checked answer matches the description');
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(`validate.mjs: ${e.stack ?? e}`);
  process.exit(2);
});
