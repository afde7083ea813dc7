// The league console in Debian's headless Chromium, against the real service
// binary and a real MariaDB: a person signs up, signs in, enters a small
// league through the forms, reads it back in the standings and squad views,
// meets the service's refusals beside the forms, and signs out.
//
// Environment:
//   LEAGUE_BINARY          the service binary (default build/test/league); also the first argument
//   LEAGUE_TEST_DB_PORT    the test MariaDB's TCP port (scripts/test exports it)
//   LEAGUE_TEST_DB_SOCKET  its socket, for creating and dropping the test's database
//   LEAGUE_SCREENSHOT_DIR  where screenshots and the service's log go (default build/browser)
//   LEAGUE_DOCS_SCREENSHOTS=1  also refresh the README's pictures in docs/
//   LEAGUE_CONSOLE_URL     browse a console that is already served there instead
//                          of starting the service (its database must be fresh)
//   CHROMIUM               the browser (default /usr/bin/chromium)
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { createServer } from 'node:net';
import { mkdtemp, mkdir, rm, readdir, readFile, copyFile } from 'node:fs/promises';
import { createWriteStream } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BINARY = path.resolve(ROOT, process.argv[2] && !process.argv[2].startsWith('-')
  ? process.argv[2] : process.env.LEAGUE_BINARY || 'build/test/league');
const SHOTS = path.resolve(ROOT, process.env.LEAGUE_SCREENSHOT_DIR || 'build/browser');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const EXTERNAL = process.env.LEAGUE_CONSOLE_URL || '';
// Chromium's own traffic would only meet this machine's closed network.
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

// The league this test enters, on a database of its own.
const REDS = 'Oslo Reds';
const BLUES = 'Oslo Blues';
const CITY = 'Oslo';
const PLACE = `Sognsveien 75, ${CITY}, Norway`;
const USER = 'ann';
const PASSWORD = 'correct horse battery';
// A name and a nationality that would run script or add elements if the
// console ever placed them into the page as markup.
const MARKUP_NAME = '<img src=x onerror="window.__injected=1">Eve';
const MARKUP_NATIONALITY = '<b>Nordic</b>';

const exec = promisify(execFile);
let base = EXTERNAL.replace(/\/$/, '');
let service = null;
let serviceExit = null;
let database = null;
let context = null;
let page = null;
let userData = null;
const pageErrors = [];
const ids = {};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function mariadb(sql) {
  const socket = process.env.LEAGUE_TEST_DB_SOCKET;
  return exec('mariadb', ['--no-defaults', `--socket=${socket}`, '-uroot', '-e', sql]);
}

async function api(pathAndQuery) {
  const response = await fetch(base + pathAndQuery);
  assert.equal(response.status, 200, `GET ${pathAndQuery}`);
  return response.json();
}

async function startService() {
  const dbPort = process.env.LEAGUE_TEST_DB_PORT;
  assert.ok(dbPort && process.env.LEAGUE_TEST_DB_SOCKET,
    'LEAGUE_TEST_DB_PORT and LEAGUE_TEST_DB_SOCKET name the test MariaDB (scripts/test exports them)');
  database = `console_${process.pid}_${Date.now()}`;
  await mariadb(`create database \`${database}\``);
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const log = createWriteStream(path.join(SHOTS, 'service.log'));
  service = spawn(BINARY, [`-mysql_addr=127.0.0.1:${dbPort}`, `-mysql_dbname=${database}`,
    `-api_addr=127.0.0.1:${port}`], {
    cwd: ROOT, // the service reads sql/ from its working directory
    env: { ...process.env, LEAGUE_WEB_DIR: path.join(ROOT, 'web') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  service.stdout.pipe(log);
  service.stderr.pipe(log);
  // Should this process be ended before its after hook runs, the service ends with it.
  process.once('exit', () => { if (service) service.kill('SIGKILL'); });
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => { if (service) service.kill('SIGKILL'); process.exit(130); });
  }
  serviceExit = new Promise((resolve) => service.once('exit', (code, signal) => resolve({ code, signal })));
  const deadline = Date.now() + 60_000;
  for (;;) {
    const exited = await Promise.race([serviceExit, new Promise((r) => setTimeout(r, 200, null))]);
    if (exited) {
      const text = await readFile(path.join(SHOTS, 'service.log'), 'utf8').catch(() => '');
      assert.fail(`the service ended at start (${JSON.stringify(exited)}):\n${text.slice(-3000)}`);
    }
    try {
      const response = await fetch(`${base}/api/endpoints`);
      if (response.status === 200) break;
    } catch { /* not listening yet */ }
    assert.ok(Date.now() < deadline, 'the service did not answer within 60 s');
  }
}

async function stopService() {
  if (!service) return;
  if (service.exitCode === null && service.signalCode === null) {
    service.kill('SIGTERM');
    const done = await Promise.race([serviceExit, new Promise((r) => setTimeout(r, 10_000, null))]);
    if (!done) { service.kill('SIGKILL'); await serviceExit; }
  }
  service = null;
}

async function screenshot(name, target, { docs = false, clip } = {}) {
  const file = path.join(SHOTS, name);
  await target.screenshot({ path: file, animations: 'disabled', clip });
  if (docs && process.env.LEAGUE_DOCS_SCREENSHOTS === '1') await copyFile(file, path.join(ROOT, 'docs', name));
  return file;
}

async function go(hash) {
  await page.goto(`${base}/${hash}`);
  await page.locator('main h1').first().waitFor();
}

// The box around some elements, with a margin, for a picture of them in
// their surroundings; its width is that of the element numbered widthOf
// when given (a heading spans the whole section, its form only a column).
async function around(locators, margin = 16, widthOf = null) {
  await locators[0].scrollIntoViewIfNeeded();
  const boxes = await Promise.all(locators.map((l) => l.boundingBox()));
  const across = widthOf === null ? boxes : [boxes[widthOf]];
  const left = Math.min(...across.map((b) => b.x)) - margin;
  const top = Math.min(...boxes.map((b) => b.y)) - margin;
  const right = Math.max(...across.map((b) => b.x + b.width)) + margin;
  const bottom = Math.max(...boxes.map((b) => b.y + b.height)) + margin;
  return { x: Math.max(0, left), y: Math.max(0, top), width: right - Math.max(0, left), height: bottom - Math.max(0, top) };
}

function region(name) {
  return page.getByRole('region', { name, exact: true });
}

// Fills a manage form by its labels and submits it; answers the status text.
async function submitRecord(regionName, values, button) {
  const box = region(regionName);
  for (const [label, value] of Object.entries(values)) {
    const control = box.getByLabel(label, { exact: true });
    if (await control.evaluate((e) => e.tagName === 'SELECT')) await control.selectOption({ label: value });
    else await control.fill(value);
  }
  const status = box.locator('form .status');
  await box.getByRole('button', { name: button, exact: true }).click();
  await assert.doesNotReject(status.locator('xpath=self::*[not(contains(@class, "busy")) and normalize-space()]')
    .waitFor(), 'the form shows an outcome');
  return { text: (await status.textContent()).trim(), className: await status.getAttribute('class') };
}

async function addRecord(regionName, noun, values) {
  const outcome = await submitRecord(regionName, values, `Add ${noun}`);
  const added = outcome.text.match(/^Added \w+ #(\d+)\.$/);
  assert.ok(added, `adding a ${noun} answered: ${outcome.text}`);
  return Number(added[1]);
}

function daysFromToday(days) {
  return new Date(Date.now() + days * 86_400_000).toISOString().slice(0, 10);
}

async function standingsRows() {
  const table = page.getByRole('table', { name: 'Standings' });
  await table.waitFor();
  return table.locator('tbody tr').evaluateAll((rows) => rows.map((row) => Object.fromEntries(
    [...row.querySelectorAll('[data-col]')].map((cell) => [cell.dataset.col, cell.textContent.trim()]))));
}

async function focusedDescription() {
  return page.evaluate(() => {
    const e = document.activeElement;
    const style = getComputedStyle(e);
    return {
      tag: e.tagName,
      text: e.getAttribute('aria-label') || (() => {
        // What a screen reader would name it: the text without its aria-hidden parts.
        const copy = e.cloneNode(true);
        copy.querySelectorAll('[aria-hidden="true"]').forEach((n) => n.remove());
        return copy.textContent.trim().replace(/\s+/g, ' ');
      })(),
      outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
    };
  });
}

describe('league console in headless Chromium', () => {
  before(async () => {
    await mkdir(SHOTS, { recursive: true });
    if (!EXTERNAL) await startService();
    const home = await fetch(`${base}/`);
    assert.equal(home.status, 200, `GET / should serve the console (is LEAGUE_WEB_DIR served?), got ${home.status}`);
    assert.match(home.headers.get('content-type') || '', /^text\/html/);
    assert.equal((await api(`/api/team/get?name=${encodeURIComponent(REDS)}`)).teams, null,
      'the console\'s database is fresh (an earlier run\'s league would make the youngest and oldest differ)');
    userData = await mkdtemp(path.join(tmpdir(), 'league-chromium-'));
    context = await chromium.launchPersistentContext(userData, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: DESKTOP,
      timezoneId: 'America/Los_Angeles', // far from UTC, so a date shifted by the time zone would show
    });
    context.setDefaultTimeout(15_000);
    page = context.pages()[0] || await context.newPage();
    page.on('pageerror', (err) => pageErrors.push(`page error: ${err.message}`));
    // Chromium logs every refused API call as an error; those refusals are
    // expected here, and a missing file of the console shows as a response.
    page.on('console', (msg) => {
      if (msg.type() === 'error' && !msg.text().startsWith('Failed to load resource')) pageErrors.push(`console: ${msg.text()}`);
    });
    page.on('response', (response) => {
      if (!new URL(response.url()).pathname.startsWith('/api/') && response.status() >= 400) {
        pageErrors.push(`${response.status()} for ${response.url()}`);
      }
    });
  });

  after(async () => {
    try {
      if (context) await context.close();
    } finally {
      await stopService();
      if (userData) await rm(userData, { recursive: true, force: true });
      if (database) await mariadb(`drop database if exists \`${database}\``).catch(() => {});
    }
  });

  test('a visitor sees the standings of the league as the service counts them', async () => {
    await go('');
    const rows = await standingsRows();
    const { stats } = await api('/api/teamstats');
    assert.ok(stats.length > 0, 'the demo league has teams');
    assert.equal(rows.length, stats.length);
    for (const s of stats) {
      const row = rows.find((r) => r.team === s.team.name);
      assert.ok(row, `${s.team.name} is in the standings`);
      assert.deepEqual([row.wins, row.ties, row.losses, row.played, row.points].map(Number),
        [s.wins, s.ties, s.losses, s.wins + s.ties + s.losses, 3 * s.wins + s.ties], s.team.name);
    }
    const points = rows.map((r) => Number(r.points));
    assert.deepEqual(points, [...points].sort((a, b) => b - a), 'the table opens in order of points');
    assert.deepEqual(rows.map((r) => Number(r.position)), rows.map((_, i) => i + 1));
    await assert.doesNotReject(page.getByRole('banner').getByRole('link', { name: 'Sign in' }).waitFor());
    assert.equal(await page.getByRole('link', { name: 'Manage' }).count(), 0, 'no manage link without a session');
  });

  test('signs up, sees refusals in the service\'s words, and signs in', async () => {
    await page.getByRole('banner').getByRole('link', { name: 'Sign in' }).click();
    const signUp = page.getByRole('form', { name: 'Create an account' });
    const signIn = page.getByRole('form', { name: 'Sign in' });
    await signUp.getByLabel('Your name').fill('Ann Lee');
    await signUp.getByLabel('User name').fill(USER);
    await signUp.getByLabel('Password').fill(PASSWORD);
    await signUp.getByRole('button', { name: 'Create account' }).click();
    await assert.doesNotReject(signUp.getByRole('status').getByText('Account created').waitFor());
    assert.equal(await signIn.getByLabel('User name').inputValue(), USER, 'the new name is carried over');

    await signUp.getByLabel('User name').fill(USER);
    await signUp.getByLabel('Password').fill('another one');
    await signUp.getByRole('button', { name: 'Create account' }).click();
    await assert.doesNotReject(signUp.getByRole('status').getByText('username taken', { exact: true }).waitFor());

    await signIn.getByLabel('Password').fill('not the password');
    await signIn.getByRole('button', { name: 'Sign in' }).click();
    const refusal = signIn.getByRole('status');
    await assert.doesNotReject(refusal.getByText('wrong password', { exact: true }).waitFor());
    assert.match(await refusal.getAttribute('class'), /\berror\b/);
    assert.equal((await context.cookies()).filter((c) => c.name === 'token' && c.value).length, 0);

    await signIn.getByLabel('Password').fill(PASSWORD);
    await signIn.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForURL(/#\/manage$/);
    await assert.doesNotReject(page.getByText(`Signed in as ${USER}`).waitFor());
    await assert.doesNotReject(page.getByRole('link', { name: 'Manage' }).waitFor());
    const token = (await context.cookies()).find((c) => c.name === 'token');
    assert.match(token?.value || '', /^[a-zA-Z1-9]{32}$/, 'the session cookie is set');
  });

  test('adds a location, two teams, players, matches and goals through the forms', async () => {
    ids.location = await addRecord('Locations', 'location',
      { Country: 'Norway', City: CITY, Street: 'Sognsveien', Number: '75' });
    ids.reds = await addRecord('Teams', 'team', { Name: REDS, Base: PLACE, 'Founded on': '1870-04-01' });
    ids.blues = await addRecord('Teams', 'team', { Name: BLUES, Base: PLACE, 'Founded on': '1921-09-12' });
    const player = (name, nationality, born, position, team) => addRecord('Players', 'player',
      { Name: name, Nationality: nationality, 'Born on': born, Position: position, Team: team });
    ids.ada = await player('Ada Berg', 'Norwegian', '2009-03-14', 'forward', REDS);
    ids.bo = await player('Bo Dahl', 'Danish', '2010-07-01', 'defender', REDS);
    ids.cy = await player('Cy Lund', 'Norwegian', '2008-12-24', 'forward', BLUES);
    ids.eve = await player(MARKUP_NAME, MARKUP_NATIONALITY, '2007-01-01', 'keeper', BLUES);
    ids.played = await addRecord('Matches', 'match',
      { Date: '2024-05-17', Venue: PLACE, 'Home side (team A)': REDS, 'Away side (team B)': BLUES });
    ids.upcoming = await addRecord('Matches', 'match',
      { Date: daysFromToday(2), Venue: PLACE, 'Home side (team A)': BLUES, 'Away side (team B)': REDS });
    const played = `17 May 2024: ${REDS} v ${BLUES}`;
    // The scoring team is left to follow the scorer's own team.
    ids.goal1 = await addRecord('Goals', 'goal', { Match: played, Scorer: `Ada Berg (${REDS})` });
    ids.goal2 = await addRecord('Goals', 'goal', { Match: played, Scorer: `Ada Berg (${REDS})` });
    ids.goal3 = await addRecord('Goals', 'goal', { Match: played, Scorer: `Cy Lund (${BLUES})` });

    const [location] = (await api(`/api/location/get?id=${ids.location}`)).locations;
    assert.deepEqual([location.country, location.city, location.street, location.number],
      ['Norway', CITY, 'Sognsveien', '75']);
    const [reds] = (await api(`/api/team/get?id=${ids.reds}`)).teams;
    assert.deepEqual([reds.name, reds.base.id, reds.foundation], [REDS, ids.location, '1870-04-01T00:00:00Z']);
    const squad = (await api(`/api/player/get?team=${ids.reds}`)).players.sort((a, b) => a.id - b.id);
    assert.deepEqual(squad.map((p) => [p.name, p.nationality, p.birthdate, p.position]), [
      ['Ada Berg', 'Norwegian', '2009-03-14T00:00:00Z', 'forward'],
      ['Bo Dahl', 'Danish', '2010-07-01T00:00:00Z', 'defender']]);
    const [eve] = (await api(`/api/player/get?id=${ids.eve}`)).players;
    assert.deepEqual([eve.name, eve.nationality, eve.team.id], [MARKUP_NAME, MARKUP_NATIONALITY, ids.blues]);
    const [upcoming] = (await api(`/api/match/get?id=${ids.upcoming}`)).matches;
    assert.deepEqual([upcoming.date, upcoming.location.id, upcoming.teamA.id, upcoming.teamB.id],
      [`${daysFromToday(2)}T00:00:00Z`, ids.location, ids.blues, ids.reds]);
    const goals = (await api(`/api/score/get?match=${ids.played}`)).scores.sort((a, b) => a.id - b.id);
    assert.deepEqual(goals.map((g) => [g.player.id, g.team.id]),
      [[ids.ada, ids.reds], [ids.ada, ids.reds], [ids.cy, ids.blues]]);
  });

  test('shows what the service refuses beside the form, in its own words', async () => {
    const locations = region('Locations');
    const duplicate = await submitRecord('Locations', { Country: 'Norway', City: CITY, Street: 'Sognsveien', Number: '75' },
      'Add location');
    assert.equal(duplicate.text, 'location already exists');
    assert.match(duplicate.className, /\berror\b/);
    await screenshot('console-form.png', page, { docs: true,
      clip: await around([locations.getByRole('heading', { name: 'Locations' }), locations.locator('form')], 16, 1) });

    const sameSides = await submitRecord('Matches',
      { Date: '2024-06-01', Venue: PLACE, 'Home side (team A)': REDS, 'Away side (team B)': REDS }, 'Add match');
    assert.equal(sameSides.text, 'invalid team id');
    assert.equal((await api(`/api/match/get?team_a=${ids.reds}&team_b=${ids.reds}`)).matches, null);

    const remove = locations.getByRole('button', { name: `Remove location ${PLACE}`, exact: true });
    await remove.click();
    await locations.getByRole('button', { name: `Confirm removing location ${PLACE}`, exact: true }).click();
    const status = locations.locator('form .status');
    await assert.doesNotReject(status.getByText('failed to remove location, possibly in use', { exact: true }).waitFor());
    assert.equal((await api(`/api/location/get?id=${ids.location}`)).locations.length, 1, 'the location stays');
  });

  test('changes and removes records through the forms', async () => {
    const players = region('Players');
    await players.getByRole('button', { name: 'Edit player Bo Dahl', exact: true }).click();
    await assert.doesNotReject(players.getByText(`Change player #${ids.bo}`).waitFor());
    assert.equal(await players.getByLabel('Born on').inputValue(), '2010-07-01', 'the form holds the record');
    await players.getByLabel('Position').fill('goalkeeper');
    const saved = await submitRecord('Players', {}, 'Save changes');
    assert.equal(saved.text, `Saved player #${ids.bo}.`);
    const [bo] = (await api(`/api/player/get?id=${ids.bo}`)).players;
    assert.deepEqual([bo.name, bo.nationality, bo.birthdate, bo.position, bo.team.id],
      ['Bo Dahl', 'Danish', '2010-07-01T00:00:00Z', 'goalkeeper', ids.reds]);
    await assert.doesNotReject(players.getByRole('button', { name: 'Add player', exact: true }).waitFor(),
      'after saving the form adds again');

    // A goal entered by mistake, taken back.
    const extra = await addRecord('Goals', 'goal', { Match: `17 May 2024: ${REDS} v ${BLUES}`, Scorer: `Bo Dahl (${REDS})` });
    const goals = region('Goals');
    const row = goals.locator(`tr[data-key="${extra}"]`);
    await row.getByRole('button', { name: /^Remove goal/ }).click();
    await row.getByRole('button', { name: /^Confirm removing goal/ }).click();
    await assert.doesNotReject(goals.locator('form .status').getByText(`Removed goal #${extra}.`).waitFor());
    await row.waitFor({ state: 'detached' });
    assert.equal((await api(`/api/score/get?match=${ids.played}`)).scores.length, 3);
  });

  test('the standings count the new match, and any column sorts them from the keyboard', async () => {
    await go('');
    const rows = await standingsRows();
    const pick = (name) => { const r = rows.find((x) => x.team === name); return [r.played, r.wins, r.ties, r.losses, r.points].map(Number); };
    assert.deepEqual(pick(REDS), [1, 1, 0, 0, 3]);
    assert.deepEqual(pick(BLUES), [1, 0, 0, 1, 0]);

    const table = page.getByRole('table', { name: 'Standings' });
    const pointsHeader = table.locator('th', { has: page.getByRole('button', { name: 'Points' }) });
    const pointsButton = table.getByRole('button', { name: 'Points' });
    const column = async (key) => table.locator(`tbody [data-col="${key}"]`).allTextContents();
    await pointsButton.focus();
    await page.keyboard.press('Enter');
    assert.equal(await pointsHeader.getAttribute('aria-sort'), 'descending');
    let points = (await column('points')).map(Number);
    assert.deepEqual(points, [...points].sort((a, b) => b - a));
    await page.keyboard.press('Enter');
    assert.equal(await pointsHeader.getAttribute('aria-sort'), 'ascending');
    points = (await column('points')).map(Number);
    assert.deepEqual(points, [...points].sort((a, b) => a - b));
    assert.equal(points[points.length - 1], Math.max(...points));

    await table.getByRole('button', { name: 'Team' }).focus();
    await page.keyboard.press('Space');
    const names = await column('team');
    const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
    assert.deepEqual(names, [...names].sort(collator.compare));
    assert.equal(await table.locator('th[aria-sort]').count(), 1, 'one column orders the table');

    await table.getByRole('button', { name: 'Position' }).click();
    await page.mouse.move(0, 0);
    await page.evaluate(() => document.activeElement.blur());
    const overview = await around([page.locator('main .columns')]);
    await screenshot('console-standings.png', page, { docs: true,
      clip: { x: 0, y: 0, width: DESKTOP.width, height: overview.y + overview.height } });
  });

  test('lists the next seven days, and every match with its score and scorers', async () => {
    const next = page.locator('#next-matches');
    const coming = next.locator(`[data-match="${ids.upcoming}"]`);
    await coming.waitFor();
    assert.deepEqual([await coming.locator('.side-a').textContent(), await coming.locator('.score').textContent(),
      await coming.locator('.side-b').textContent()], [BLUES, 'vs', REDS]);
    assert.equal(await next.locator(`[data-match="${ids.played}"]`).count(), 0, 'a past match is not coming');

    await page.getByRole('link', { name: 'Matches', exact: true }).click();
    const played = page.locator(`#all-matches [data-match="${ids.played}"]`);
    await played.waitFor();
    assert.equal(await played.locator('time').textContent(), '17 May 2024');
    assert.deepEqual([await played.locator('.side-a').textContent(), await played.locator('.score').textContent(),
      await played.locator('.side-b').textContent()], [REDS, '2 – 1', BLUES]);
    assert.deepEqual((await played.locator('.scorers li').allTextContents()).map((t) => t.trim()),
      [`Ada Berg (${REDS}) ×2`, `Cy Lund (${BLUES})`]);
  });

  test('shows squads, nationalities, the player filters, the youngest and the oldest team', async () => {
    await go(`#/team/${ids.reds}`);
    await assert.doesNotReject(page.getByRole('heading', { level: 1, name: REDS }).waitFor());
    const squad = page.getByRole('table', { name: 'Squad' });
    await squad.waitFor();
    assert.deepEqual(await squad.locator('tbody [data-col="name"]').allTextContents(), ['Ada Berg', 'Bo Dahl']);
    const bars = async () => page.locator('#nationalities .chart-row').evaluateAll((gs) => gs.map((g) =>
      [g.querySelector('.chart-label').textContent, g.querySelector('.chart-value').textContent,
        Number(g.querySelector('.chart-bar').getAttribute('width'))]));
    await page.locator('#nationalities svg').waitFor();
    const reds = await bars();
    assert.deepEqual(reds.map(([label, value]) => [label, value]), [['Danish', '1'], ['Norwegian', '1']]);
    assert.equal(reds[0][2], reds[1][2], 'equal counts draw equal bars');

    await go(`#/team/${ids.blues}`);
    await page.locator('#nationalities svg').waitFor();
    assert.deepEqual((await bars()).map(([label, value]) => [label, value]),
      [[MARKUP_NATIONALITY, '1'], ['Norwegian', '1']]);

    await go('#/players');
    const filters = page.getByRole('search', { name: 'Find players' });
    await filters.getByLabel('Nationality').fill('Danish');
    await filters.getByLabel('Team').selectOption({ label: REDS });
    await filters.getByRole('button', { name: 'Find players' }).click();
    const found = page.getByRole('table', { name: 'Players' }).locator('tbody [data-col="name"]');
    await assert.doesNotReject(page.getByText('1 player', { exact: true }).waitFor());
    assert.deepEqual(await found.allTextContents(), ['Bo Dahl']);
    await filters.getByLabel('Nationality').fill('');
    await filters.getByLabel('Position').fill('forward');
    await filters.getByRole('button', { name: 'Find players' }).click();
    await assert.doesNotReject(page.getByText('1 player', { exact: true }).waitFor());
    assert.deepEqual(await found.allTextContents(), ['Ada Berg']);
    await filters.getByRole('button', { name: 'Show all' }).click();
    await assert.doesNotReject(page.getByText(/^\d+ players$/).waitFor());
    assert.ok(await found.count() >= 16, 'without filters every player is listed');

    await go('#/stats');
    const youngest = page.locator('#youngest li strong');
    await youngest.first().waitFor();
    const expected = (await api('/api/top5_youngest')).players.map((p) => p.name);
    assert.deepEqual(await youngest.allTextContents(), expected);
    assert.deepEqual(expected.slice(0, 4), ['Bo Dahl', 'Ada Berg', 'Cy Lund', MARKUP_NAME]);
    const oldest = page.getByRole('table', { name: `Squad of ${REDS}` });
    await oldest.waitFor();
    assert.deepEqual(await oldest.locator('tbody [data-col="name"]').allTextContents(), ['Ada Berg', 'Bo Dahl']);
    await page.getByLabel('Team', { exact: true }).selectOption({ label: BLUES });
    await assert.doesNotReject(page.locator('#nationalities svg title').filter({ hasText: `Players of ${BLUES} by nationality` })
      .waitFor({ state: 'attached' }));
  });

  test('text from the service stays text: no markup from a record reaches the page', async () => {
    await go('#/players');
    const cell = page.getByRole('table', { name: 'Players' }).getByRole('rowheader', { name: MARKUP_NAME, exact: true });
    await cell.waitFor();
    assert.equal(await cell.textContent(), MARKUP_NAME);
    await go(`#/team/${ids.blues}`);
    await page.locator('#nationalities svg').waitFor();
    await page.getByRole('table', { name: 'Squad' }).waitFor();
    assert.equal(await page.evaluate(() => window.__injected), undefined, 'no script from a record ran');
    assert.equal(await page.locator('main img, main b').count(), 0, 'no element from a record exists');
    const sources = (await readdir(path.join(ROOT, 'web', 'js'), { recursive: true })).filter((f) => f.endsWith('.js'));
    assert.ok(sources.length > 5);
    for (const file of sources) {
      const text = await readFile(path.join(ROOT, 'web', 'js', file), 'utf8');
      assert.doesNotMatch(text, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment|DOMParser/,
        `web/js/${file} places no text as markup`);
    }
  });

  test('fits a phone\'s width, labels every input, and is reachable from the keyboard', async () => {
    await page.setViewportSize(PHONE);
    for (const view of ['', '#/matches', '#/teams', `#/team/${ids.reds}`, '#/players', '#/stats', '#/manage']) {
      await go(view);
      await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
      await page.waitForLoadState('networkidle');
      const layout = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth,
        width: window.innerWidth,
        unlabelled: [...document.querySelectorAll('input, select, textarea')]
          .filter((e) => e.type !== 'hidden' && e.labels.length === 0).map((e) => e.name || e.outerHTML.slice(0, 60)),
        controls: document.querySelectorAll('input, select').length,
      }));
      assert.ok(layout.scroll <= layout.width, `${view || '#/'} is ${layout.scroll} px wide on a ${layout.width} px screen`);
      assert.deepEqual(layout.unlabelled, [], `${view || '#/'}: every input has a label`);
      if (view === '#/manage') assert.ok(layout.controls >= 19, 'the manage view has its forms');
      if (view === '') await screenshot('console-standings-phone.png', page);
      if (view === '#/manage') await screenshot('console-manage-phone.png', page);
    }
    await page.setViewportSize(DESKTOP);

    await go('');
    await page.locator('#standings table').waitFor();
    await page.keyboard.press('Tab');
    assert.deepEqual(await focusedDescription(), { tag: 'A', text: 'Skip to content', outline: true });
    const reached = [];
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.press('Tab');
      const focused = await focusedDescription();
      assert.ok(focused.outline, `${focused.tag} "${focused.text}" shows that it has the focus`);
      reached.push(focused.text);
    }
    for (const name of ['Sign out', 'Standings', 'Matches', 'Teams', 'Players', 'Statistics', 'Manage', 'Points']) {
      assert.ok(reached.some((t) => t.startsWith(name)), `${name} is reached with Tab (reached: ${reached.join(' | ')})`);
    }
    await go('');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await focusedDescription().then((f) => [f.tag, f.text]), ['H1', 'League overview'],
      'the skip link moves to the content');
  });

  test('signs out', async () => {
    await go('#/manage');
    const header = page.getByRole('banner');
    await header.getByRole('button', { name: 'Sign out' }).click();
    await assert.doesNotReject(header.getByRole('link', { name: 'Sign in' }).waitFor());
    assert.equal(await header.getByText(/Signed in/).count(), 0);
    await page.waitForURL(/#\/$/);
    const valid = await page.evaluate(() => fetch('/api/auth/valid', { credentials: 'same-origin' }).then((r) => r.json()));
    assert.equal(valid.valid, false);
    await go('#/manage');
    await assert.doesNotReject(page.getByText('Adding, changing and removing records needs a session.').waitFor());
    assert.equal(await page.locator('main form').count(), 0, 'no forms without a session');
    assert.deepEqual(pageErrors, [], 'the page reported no error');
  });
});
