// Resident memory of the real application on the large generated school, against the size of the
// school's catalog text measured in the same run. For each size (1× = 5,000 students, 60,000
// payments, 5,000 expenses; 4× is four times that):
//   - after the year download (signed in against the reference server, year chosen, home shown);
//   - after one visit of every screen;
//   - after 200 payments recorded one after another, and after 20 more visits of every screen
//     (growth against the figures after the first visits: goal ≤ 10 %; the visits' own growth,
//     against the figure after the payments, is printed beside it);
//   - after a restart (the document read back from the local database, the server unreachable),
//     home shown, then every screen visited once.
// Each figure is VmRSS from /proc of the core process (orp-tamuri: document, stores, screens, the
// window) and of WebKit's web process (the page), read after the screen is shown and 3 s of quiet;
// the growth compares the lowest readings over 30 s of quiet after the steps it spans.
// A small school (50 students) through the same steps first gives the floor: what the libraries,
// the window and the web view hold without a school (here about 160–170 MB in the core and
// 185–210 MB in the web process, a good part of it shared library pages; printed first). The
// core's share of a school is its figure less the floor's, in resident memory and in anonymous
// memory alone (RssAnon: the heap and the arenas, where the records live). The goal reads the
// anonymous one: the pages of library code a run happens to touch, and the window's shared
// buffers, move the resident floor by several MB whatever the school (JavaScriptCore's code alone
// was 6.6 MB resident after the small school's restart and 11.9 MB after the large one's).
// Goals: core's share ≤ 3× the catalog text, web process ≤ 250 MB.
//
// Run like the end-to-end tests, from the work tree after a build:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/memory_bench.mjs [1 4]
// MEMORY_BENCH_PAYMENTS and MEMORY_BENCH_VISITS change the 200 payments and 20 visits.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  appBinary, chooseYear, finishWizard, newProfile, signIn, startApp, startSchoolServer, waitFor,
} from '../tests/e2e/harness.mjs';

const scales = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (!scales.length) scales.push(1, 4);
const paymentCount = Number(process.env.MEMORY_BENCH_PAYMENTS || 200);
const visitRounds = Number(process.env.MEMORY_BENCH_VISITS || 20);
const quietMs = 3000;
const login = 'admin@orp-tamuri.test';
const password = 'orp-demo-2025';
const MB = 1024 * 1024;

// Every screen of the application, with an element that only that screen shows. Student pages
// name student 1; two screens with the same element never follow each other. The screens that
// fetch the server's documents ask for a sign-in when the token is gone (after the restart).
const screens = [
  ['/home', '#dashboard-school'],
  ['/eleves', '#students'],
  ['/eleves/1/dossier', '#dossier-hero'],
  ['/eleves/nouveau', '#student-form'],
  ['/eleves/1/parcours', '#path-hero'],
  ['/eleves/1/modifier', '#student-form'],
  ['/eleves/1/paiements', '#pay-form-panel'],
  ['/eleves/cas-sociaux', '#cases-list'],
  ['/paiements', '#collect-filter-form'],
  ['/rapports', '#payments-report'],
  ['/depenses', '#expense-search'],
  ['/inventaire-depenses', '#inventory'],
  ['/synchronisation', '#local-changes-filters'],
  ['/bulletins', '#bulletins-screen', 'server'],
  ['/resultats', '#resultats-filters', 'server'],
];

// ---- processes ------------------------------------------------------------------------------

function processTable() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      let exe = '';
      try { exe = readlinkSync(`/proc/${name}/exe`); } catch { /* another user's, or gone */ }
      table.set(Number(name), { pid: Number(name), ppid, comm, exe });
    } catch { /* ended while read */ }
  }
  return table;
}

function descendsFrom(table, pid, ancestor) {
  for (let p = table.get(pid); p && p.pid > 1; p = table.get(p.ppid))
    if (p.ppid === ancestor) return true;
  return false;
}

// The application started by this run (under its WebKitWebDriver) and its web process.
function findProcesses() {
  const table = processTable();
  const core = [...table.values()].find((p) => p.exe === appBinary && descendsFrom(table, p.pid, process.pid));
  if (!core) throw new Error('the application process was not found');
  const below = [...table.values()].filter((p) => descendsFrom(table, p.pid, core.pid));
  const web = below.find((p) => p.comm.startsWith('WebKitWebProces'));
  const network = below.find((p) => p.comm.startsWith('WebKitNetworkPr'));
  if (!web) throw new Error('the web process was not found');
  return { core: core.pid, web: web.pid, network: network?.pid };
}

function residentOf(pid) {
  if (!pid) return { rss: 0, anon: 0 };
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]);
  return { rss: kb('VmRSS') * 1024, anon: kb('RssAnon') * 1024 };
}

// The largest resident mappings of a process, by file (or kind of anonymous memory).
function largestMappings(pid, count = 12) {
  const totals = new Map();
  let name = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
    if (head) { name = head[1] || '[anonymous]'; continue; }
    const rss = line.match(/^Rss:\s+(\d+) kB/);
    if (rss) totals.set(name, (totals.get(name) || 0) + Number(rss[1]) * 1024);
  }
  return [...totals].sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([file, bytes]) => `    ${mb(bytes)} MB  ${file}`).join('\n');
}

// The lowest of the readings over a longer quiet, for the figures compared for growth: WebKit
// collects the garbage of the screens just drawn when its own timers say (one run read the web
// process at 225 MB 3 s after the first visit of every screen, 222 MB at 10 s, 208 MB from 15 s
// on), so two readings at 3 s compare a collected page with an uncollected one as often as not.
const settleMs = 30000;
const settleStepMs = 2500;

function lowest(a, b) {
  return { rss: Math.min(a.rss, b.rss), anon: Math.min(a.anon, b.anon) };
}

async function sample(label, { settle = false } = {}) {
  await sleep(quietMs);
  const pids = findProcesses();
  if (process.env.MEMORY_BENCH_MAPPINGS) {
    console.log(`${label}: core\n${largestMappings(pids.core)}\n${label}: web process\n${largestMappings(pids.web)}`);
  }
  const taken = { label, core: residentOf(pids.core), web: residentOf(pids.web), network: residentOf(pids.network) };
  if (!settle) return taken;
  let settled = { core: taken.core, web: taken.web };
  for (let waited = quietMs; waited < settleMs; waited += settleStepMs) {
    await sleep(settleStepMs);
    settled = { core: lowest(settled.core, residentOf(pids.core)), web: lowest(settled.web, residentOf(pids.web)) };
  }
  return { ...taken, settled };
}

// ---- driving the page -----------------------------------------------------------------------

// Shows a route and waits until the page has applied the answer to its navigation (or a later
// one) and shows its element. The page's posts are watched through fetch: an answer to an event
// sent before the route changed says nothing about the new route.
async function show(driver, path, css, ms = 120000) {
  await driver.executeScript(function (hash) {
    if (!window.orpBench) {
      const bench = window.orpBench = { navigated: Infinity, shown: 0 };
      const send = window.fetch;
      window.fetch = function (url, init) {
        try {
          const event = JSON.parse(init && init.body);
          if (event.type === 'navigate') bench.navigated = event.seq;
        } catch { /* not an event */ }
        return send.apply(this, arguments);
      };
      document.addEventListener('orp:rendered', function (e) { bench.shown = e.detail.seq; });
    }
    window.orpBench.navigated = Infinity;
    if (location.hash !== hash) location.hash = hash;
    else window.dispatchEvent(new HashChangeEvent('hashchange'));
  }, `#${path}`);
  const end = Date.now() + ms;
  while (Date.now() < end) {
    // A redirect still on its way (home, after the year choice) may replace the route: asked again.
    const ready = await driver.executeScript(function (hash, selector) {
      if (location.hash !== hash) {
        window.orpBench.navigated = Infinity;
        location.hash = hash;
        return false;
      }
      return window.orpBench.shown >= window.orpBench.navigated && !!document.querySelector(selector);
    }, `#${path}`, css);
    if (ready) return;
    await sleep(50);
  }
  const seen = await driver.executeScript(
    'return location.hash + " " + (document.getElementById("content") || document.body).innerText.slice(0, 300);');
  throw new Error(`${path}: ${css} not shown; the page shows ${seen}`);
}

async function visitEveryScreen(driver, { withServer = true } = {}) {
  for (const [path, css, needs] of screens)
    if (withServer || needs !== 'server') await show(driver, path, css);
  await show(driver, '/home', '#dashboard-school');
}

// Records 1 for the first fee that still has something to pay (false when none has, the
// student is not in this year, or the form refuses the amount). Every step is one script in
// the page: the form is morphed between driver calls.
async function recordPayment(driver, studentId) {
  await show(driver, `/eleves/${studentId}/paiements`, '#pay-form-panel');
  const rows = 'return document.querySelectorAll("#pay-history-table tbody tr").length;';
  const before = await driver.executeScript(rows);
  await driver.executeScript('window.orpBenchSent = false;');
  let nextFee = 0;
  let sentAt = 0;
  const end = Date.now() + 60000;
  while (Date.now() < end) {
    const state = await driver.executeScript(function (count, feeAt) {
      if (document.querySelectorAll('#pay-history-table tbody tr').length > count) return 'done';
      const amount = document.getElementById('pay-amount');
      const save = document.getElementById('pay-save');
      if (amount && save) {
        if (!window.orpBenchSent && !save.disabled) {
          window.orpBenchSent = true;
          amount.value = '1';
          save.click();
        }
        return 'sent';
      }
      if (window.orpBenchSent) return 'sent';
      const select = document.getElementById('pay-fee');
      if (!select || feeAt >= select.options.length) return 'no fee';
      select.value = select.options[feeAt].value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return 'fee';
    }, before, nextFee);
    if (state === 'done') return true;
    if (state === 'no fee') return false;
    if (state === 'fee') nextFee += 1;
    if (state === 'sent' && !sentAt) sentAt = Date.now();
    // Still no new row 10 s after the save: the form said why it refused the amount.
    if (sentAt && Date.now() - sentAt > 10000) return false;
    await sleep(state === 'fee' ? 500 : 50);
  }
  const seen = await driver.executeScript(
    'return location.hash + " " + (document.getElementById("pay-form-panel") || document.body).innerText;');
  throw new Error(`student ${studentId}: the payment was not recorded; the page shows ${seen}`);
}

// The stored document's text, as the application wrote it.
function catalogTextBytes(profile) {
  const file = join(profile.env.XDG_CONFIG_HOME, 'com.orptamuri.desktop', 'orp_tamuri.db');
  const out = execFileSync('sqlite3', ['-readonly', file,
    "SELECT length(CAST(payload AS BLOB)) FROM catalog WHERE key = 'main'"], { encoding: 'utf8' });
  return Number(out.trim());
}

// ---- one size -------------------------------------------------------------------------------

// Each step's key, and what the table calls it.
const steps = {
  download: 'after the year download (home)',
  screens: 'after every screen once',
  payments: `after ${paymentCount} payments`,
  visits: `after ${visitRounds} more visits of every screen`,
  restart: 'after a restart (home)',
  restartScreens: 'after a restart, every local screen once',
};
// The step of the small school that holds what the application costs without the school.
const floorStep = { payments: 'screens', visits: 'screens' };

// Records payments one after another, spread over ten students at a time as at a cashier's
// desk; a student with nothing left to pay gives way to the next one.
async function recordPayments(driver, count) {
  const payers = [];
  let nextId = 1;
  for (let recorded = 0; recorded < count;) {
    while (payers.length < 10) {
      if (nextId > 500) throw new Error('no student left with a fee to pay');
      payers.push(nextId++);
    }
    const id = payers[recorded % payers.length];
    if (await recordPayment(driver, id)) recorded += 1;
    else payers.splice(payers.indexOf(id), 1);
  }
}

// One school through every step; the small school (the floor) skips the payments and visits.
async function measureSchool(name, sizes, { full }) {
  const server = await startSchoolServer(['--students', String(sizes.students),
    '--payments', String(sizes.payments), '--expenses', String(sizes.expenses)]);
  const profile = newProfile();
  const samples = {};
  let text = 0;
  // No Secret Service: the session is kept without its token, so that the restart opens the
  // local data without a new sign-in, as a start without network does.
  const noKeyring = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/orp-bench-bus' };
  try {
    let app = await startApp({ profile, env: { ...server.env, ...noKeyring } });
    try {
      const { driver } = app;
      await finishWizard(driver);
      await signIn(driver, login, password);
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 600000);
      text = catalogTextBytes(profile);
      samples.download = await sample(`${name}: ${steps.download}`);
      await visitEveryScreen(driver);
      samples.screens = await sample(`${name}: ${steps.screens}`, { settle: full });
      if (full) {
        // Offline: the payments stay waiting, so that no sync run mixes a download into the figure.
        await driver.executeScript(function () {
          Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false });
          window.dispatchEvent(new Event('offline'));
        });
        await recordPayments(driver, paymentCount);
        await show(driver, '/home', '#dashboard-school');
        samples.payments = await sample(`${name}: ${steps.payments}`, { settle: true });
        for (let i = 0; i < visitRounds; i++) await visitEveryScreen(driver);
        samples.visits = await sample(`${name}: ${steps.visits}`, { settle: true });
      }
    } finally {
      await app.quit();
    }
    // The restart reads the document back from the database; the server is out of reach.
    app = await startApp({ profile,
      env: { ...noKeyring, ORP_API_BASE_URL: 'http://127.0.0.1:9/api', ORP_WEB_BASE_URL: 'http://127.0.0.1:9' } });
    try {
      const { driver } = app;
      await show(driver, '/home', '#dashboard-school');
      samples.restart = await sample(`${name}: ${steps.restart}`);
      await visitEveryScreen(driver, { withServer: false });
      samples.restartScreens = await sample(`${name}: ${steps.restartScreens}`);
    } finally {
      await app.quit();
    }
  } finally {
    await server.stop();
    profile.remove();
  }
  return { name, sizes, text, samples };
}

// ---- report ---------------------------------------------------------------------------------

function mb(bytes) { return (bytes / MB).toFixed(0).padStart(5); }
function ratio(a, b) { return (a / b).toFixed(2).padStart(5); }
function growth(after, before) { return `${((after / before - 1) * 100).toFixed(1)} %`; }

function report(school, floor) {
  const { sizes, text, samples } = school;
  console.log(`\n${school.name}: ${sizes.students} students, ${sizes.payments} payments, ` +
    `${sizes.expenses} expenses; catalog text ${(text / MB).toFixed(1)} MB`);
  console.log(`${''.padEnd(46)}core MB  (floor, share × text)  anonymous (floor, share × text)  web MB  network MB`);
  const floorOf = (key) => floor.samples[floorStep[key] || key];
  const share = (key) => samples[key].core.rss - floorOf(key).core.rss;
  const anonShare = (key) => samples[key].core.anon - floorOf(key).core.anon;
  for (const key of Object.keys(steps)) {
    const s = samples[key];
    if (!s) continue;
    const f = floorOf(key);
    console.log(`  ${steps[key].padEnd(44)}${mb(s.core.rss)}  (${mb(f.core.rss)}, ${ratio(share(key), text)}×)` +
      `  ${mb(s.core.anon)}      (${mb(f.core.anon)}, ${ratio(anonShare(key), text)}×)` +
      `          ${mb(s.web.rss)}   ${mb(s.network.rss)}`);
  }
  const growthLine = (heading, pick) => {
    const [base, paid, visited] = [samples.screens, samples.payments, samples.visits].map(pick);
    console.log(`  ${heading}: over the ${paymentCount} payments: core ${growth(paid.core.rss, base.core.rss)}, ` +
      `web ${growth(paid.web.rss, base.web.rss)}; over the visits too: ` +
      `core ${growth(visited.core.rss, base.core.rss)}, web ${growth(visited.web.rss, base.web.rss)}; ` +
      `over the visits alone: core ${growth(visited.core.rss, paid.core.rss)}, ` +
      `web ${growth(visited.web.rss, paid.web.rss)}`);
  };
  growthLine('growth read 3 s after each step', (s) => s);
  growthLine(`growth, lowest reading over ${settleMs / 1000} s (goal ≤ 10 %)`, (s) => s.settled);
  for (const key of ['screens', 'payments', 'visits']) {
    const s = samples[key];
    console.log(`    ${steps[key]}, lowest over ${settleMs / 1000} s: core ${mb(s.settled.core.rss).trim()} MB, ` +
      `web ${mb(s.settled.web.rss).trim()} MB`);
  }
  const worstShare = Math.max(share('download'), share('restart'));
  const worstAnonShare = Math.max(anonShare('download'), anonShare('restart'));
  const worstCore = Math.max(samples.download.core.rss, samples.restart.core.rss);
  const worstWeb = Math.max(...Object.values(samples).map((s) => s.web.rss));
  console.log(`  core's share of the school at most ${ratio(worstAnonShare, text).trim()}× the text in ` +
    `anonymous memory (goal ≤ 3×), ${ratio(worstShare, text).trim()}× resident; ` +
    `the whole core ${ratio(worstCore, text).trim()}×; ` +
    `web process at most ${mb(worstWeb).trim()} MB (goal ≤ 250 MB)`);
}

// What the libraries, the window and the web view hold without a school, in each process.
function reportFloor(floor) {
  console.log(`\n${floor.name}: ${floor.sizes.students} students; catalog text ${(floor.text / MB).toFixed(2)} MB`);
  console.log(`${''.padEnd(46)}core MB  anonymous  web MB  network MB`);
  for (const key of Object.keys(steps)) {
    const s = floor.samples[key];
    if (s) console.log(`  ${steps[key].padEnd(44)}${mb(s.core.rss)}  ${mb(s.core.anon)}      ${mb(s.web.rss)}   ${mb(s.network.rss)}`);
  }
}

const floor = await measureSchool('small school (the floor)', { students: 50, payments: 300, expenses: 30 },
  { full: false });
reportFloor(floor);
for (const scale of scales) {
  const sizes = { students: Math.round(5000 * scale), payments: Math.round(60000 * scale),
    expenses: Math.round(5000 * scale) };
  report(await measureSchool(`${scale}× school`, sizes, { full: true }), floor);
}
