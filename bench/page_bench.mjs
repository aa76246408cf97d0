// Time the real application takes to answer a user's action on the screens whose pages grow with
// the school: from the event to the page morphed, laid out and shown. For each size (1× = 5,000
// students, 60,000 payments, 5,000 expenses; 4× is four times that) and for a small school
// (50 students, the floor, measured in the same run):
//   - a field of the student form changed (the form offers every guardian and every family);
//   - a filter of the student list changed (the family filter offers every family);
//   - a filter of the social cases changed (a card per social case);
//   - the student form and the social cases opened from home.
// Each figure is the median of several actions, split into the core's answer (the event's post
// until its HTML arrives), the morph and the layout, and printed as a ratio to the small
// school's total for the same action. A morph that compares every option of a long select with
// every later one showed here as 8.5 s for a field of the form at 4× (150× the floor).
// Goal: a field change and a filter change at 4× under 10× the small school's.
//
// Run like the end-to-end tests, from the work tree after a build:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/page_bench.mjs [1 4]
import { setTimeout as sleep } from 'node:timers/promises';
import {
  chooseYear, finishWizard, newProfile, signIn, startApp, startSchoolServer, waitFor,
} from '../tests/e2e/harness.mjs';

const scales = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (!scales.length) scales.push(1, 4);
const repeats = 5;

// Wraps the page's post and morph once, so that each action reports its three parts.
function instrument() {
  const bench = window.orpPageBench = { parts: [] };
  const morph = window.Idiomorph.morph;
  window.Idiomorph.morph = function () {
    const t0 = performance.now();
    const result = morph.apply(this, arguments);
    const t1 = performance.now();
    void document.body.offsetHeight;
    bench.parts.push({ morph: t1 - t0, layout: performance.now() - t1 });
    return result;
  };
  const send = window.fetch;
  window.fetch = function () {
    const t0 = performance.now();
    return send.apply(this, arguments).then(function (response) {
      bench.parts.push({ core: performance.now() - t0 });
      return response;
    });
  };
}

// Does the action in the page and waits for the render it causes (the one that shows `css`).
// The page's policy runs no script text, so the action is described, not sent as code: a select
// moved to its next choice and back, a text field changed, or a route shown.
async function timed(driver, act, css) {
  return driver.executeAsyncScript(function (act, css, done) {
    const bench = window.orpPageBench;
    bench.parts = [];
    const t0 = performance.now();
    document.addEventListener('orp:rendered', function shown() {
      if (!document.querySelector(css)) return;
      document.removeEventListener('orp:rendered', shown);
      const sum = (key) => bench.parts.reduce((s, p) => s + (p[key] || 0), 0);
      setTimeout(() => done({ total: performance.now() - t0, core: sum('core'), morph: sum('morph'),
        layout: sum('layout') }), 0);
    });
    if (act.route) {
      location.hash = `#${act.route}`;
      return;
    }
    const el = document.getElementById(act.id);
    if (act.select) el.selectedIndex = el.selectedIndex === 1 ? 0 : 1;
    else el.value = el.value === 'Kabeya' ? 'Kalonji' : 'Kabeya';
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, act, css);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const actions = [
  { name: 'student form: a field changed', route: '/eleves/nouveau', css: '#student-form',
    act: { id: 'student-nom' } },
  { name: 'student list: a filter changed', route: '/eleves', css: '#students',
    act: { id: 'students-filter-etat', select: true } },
  { name: 'social cases: a filter changed', route: '/eleves/cas-sociaux', css: '#cases-list',
    act: { id: 'cases-type', select: true } },
  { name: 'student form opened from home', route: '/home', css: '#dashboard-school',
    act: { route: '/eleves/nouveau' }, shows: '#student-form' },
  { name: 'social cases opened from home', route: '/home', css: '#dashboard-school',
    act: { route: '/eleves/cas-sociaux' }, shows: '#cases-list' },
];

async function show(driver, route, css) {
  await driver.executeScript('location.hash = arguments[0];', `#${route}`);
  await waitFor(driver, css, 120000);
  await sleep(500);
}

async function measureSchool(name, sizes) {
  const server = await startSchoolServer(['--students', String(sizes.students),
    '--payments', String(sizes.payments), '--expenses', String(sizes.expenses)]);
  const profile = newProfile();
  const figures = {};
  try {
    const app = await startApp({ profile, env: { ...server.env,
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/orp-bench-bus' } });
    try {
      const { driver } = app;
      await finishWizard(driver);
      await signIn(driver, 'admin@orp-tamuri.test', 'orp-demo-2025');
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 600000);
      await driver.executeScript(instrument);
      for (const action of actions) {
        const runs = [];
        for (let i = 0; i < repeats; i++) {
          await show(driver, action.route, action.css);
          runs.push(await timed(driver, action.act, action.shows || action.css));
          await sleep(300);
        }
        figures[action.name] = Object.fromEntries(['total', 'core', 'morph', 'layout']
          .map((key) => [key, median(runs.map((r) => r[key]))]));
      }
    } finally {
      await app.quit();
    }
  } finally {
    await server.stop();
    profile.remove();
  }
  return { name, figures };
}

function ms(value) { return `${value.toFixed(0).padStart(6)} ms`; }

function report(school, floor) {
  console.log(`\n${school.name}${''.padEnd(32 - school.name.length)}total      core      morph     layout    × the small school`);
  for (const action of actions) {
    const f = school.figures[action.name];
    const ratio = floor ? `${(f.total / floor.figures[action.name].total).toFixed(1).padStart(6)}×` : '';
    console.log(`  ${action.name.padEnd(30)}${ms(f.total)} ${ms(f.core)} ${ms(f.morph)} ${ms(f.layout)}  ${ratio}`);
  }
}

const floor = await measureSchool('small school (the floor)', { students: 50, payments: 300, expenses: 30 });
report(floor, null);
for (const scale of scales) {
  const sizes = { students: Math.round(5000 * scale), payments: Math.round(60000 * scale),
    expenses: Math.round(5000 * scale) };
  report(await measureSchool(`${scale}× school`, sizes), floor);
}
