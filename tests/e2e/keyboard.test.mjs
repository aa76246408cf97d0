// Keyboard only, one application start: the wizard and the sign-in with Enter; the cashier goes
// from the collections overview to a student's payment page, records a payment and prints its
// receipt without touching the mouse; every dialog closes with Escape and gives the focus back
// to what opened it (a modal one keeps Tab inside it); every element Tab reaches on the screens
// visited shows a focus ring, and none is left out. Then the quick find: Ctrl+K or "/", a name
// or a receipt reference, Enter; a card reader's code typed outside any field; a card shown to
// the webcam (a stand-in image: WebKit's fake camera shows no card).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  audit, buildDir, go, hashOf, Key, newProfile, startApp, startSchoolServer, waitFor, waitForNone,
  waitForText,
} from './harness.mjs';

const controlToken = 'keyboard-journey-control-token';
const server = await startSchoolServer(['--control-token', controlToken]);
const profile = newProfile();
const pdfDir = join(profile.dir, 'pdf');
mkdirSync(pdfDir, { recursive: true });
after(async () => { await server.stop(); profile.remove(); });

const password = 'orp-demo-2025';
const scanFile = join(profile.dir, 'card.pgm');

// Key presses go to whatever has the focus, as a keyboard would send them.
async function press(driver, ...keys) {
  await driver.actions().sendKeys(...keys).perform();
}

async function focused(driver) {
  return driver.executeScript(function () {
    const a = document.activeElement;
    if (!a || a === document.body) return 'body';
    return `${a.tagName.toLowerCase()}#${a.id}[${a.getAttribute('data-action') || a.getAttribute('href') || ''}]`;
  });
}

async function focusMatches(driver, css) {
  return driver.executeScript('return !!document.activeElement && document.activeElement.matches(arguments[0])', css);
}

// Presses Tab (Shift+Tab when `back`) until the focused element matches the selector.
async function tabTo(driver, css, { back = false, max = 80 } = {}) {
  const trail = [];
  for (let i = 0; i < max; i++) {
    if (await focusMatches(driver, css)) return i;
    await press(driver, ...(back ? [Key.SHIFT, Key.TAB, Key.SHIFT] : [Key.TAB]));
    trail.push(await focused(driver));
  }
  throw new Error(`Tab never reached ${css}: ${trail.slice(-12).join(' → ')}`);
}

async function waitForPdf(count, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const files = readdirSync(pdfDir).filter((f) => f.endsWith('.pdf')).sort();
    if (files.length >= count) {
      const file = join(pdfDir, files[count - 1]);
      try {
        execFileSync('pdfinfo', [file], { stdio: 'pipe' });
        return file;
      } catch { /* still being written */ }
    }
    await sleep(200);
  }
  throw new Error(`expected ${count} PDF(s)`);
}

// Every element the Tab key reaches from here, once round, with whether it shows a focus ring
// (a non-none outline or box-shadow) and what every focusable element on the page is.
async function tabRound(driver, max = 250) {
  const describe = function () {
    const a = document.activeElement;
    if (!a || a === document.body) return null;
    if (!a.dataset.orpTabSeen) a.dataset.orpTabSeen = String(document.querySelectorAll('[data-orp-tab-seen]').length + 1);
    const style = getComputedStyle(a);
    const ring = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) ||
      (style.boxShadow && style.boxShadow !== 'none');
    return { seen: a.dataset.orpTabSeen, name: `${a.tagName.toLowerCase()}#${a.id}`, ring: !!ring };
  };
  const reached = [];
  const seen = new Set();
  let last = null;
  for (let i = 0; i < max; i++) {
    await press(driver, Key.TAB);
    const now = await driver.executeScript(describe);
    // A date input takes one Tab per part (day, month, year).
    if (!now || now.seen === last) continue;
    if (seen.has(now.seen)) break;
    seen.add(now.seen);
    last = now.seen;
    reached.push(now);
  }
  const missed = await driver.executeScript(function () {
    const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const all = [...document.querySelectorAll(
      'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])')]
      .filter((el) => visible(el) && !el.closest('[inert]'));
    const out = all.filter((el) => !el.dataset.orpTabSeen).map((el) => `${el.tagName.toLowerCase()}#${el.id}`);
    document.querySelectorAll('[data-orp-tab-seen]').forEach((el) => delete el.dataset.orpTabSeen);
    return out;
  });
  return { reached, missed };
}

async function checkFocusRings(driver, where) {
  const { reached, missed } = await tabRound(driver);
  assert.ok(reached.length > 5, `${where}: Tab reached ${reached.length} element(s)`);
  assert.deepEqual(missed, [], `${where}: not reachable with Tab`);
  assert.deepEqual(reached.filter((r) => !r.ring).map((r) => r.name), [], `${where}: no visible focus ring`);
}

async function control(method, path, body) {
  const base = server.apiBase.replace(/\/api$/, '');
  const answer = await fetch(`${base}${path}`, {
    method,
    headers: { 'X-Control-Token': controlToken, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(answer.ok, `${path}: ${answer.status}`);
  return answer.json();
}

async function signInByKeyboard(driver, login) {
  await waitFor(driver, '#login-form', 30000);
  await tabTo(driver, '#login-email');
  await press(driver, login, Key.TAB, password, Key.ENTER);
  await waitFor(driver, '#year-card', 30000);
  await tabTo(driver, '#year-option-2');
  await press(driver, Key.ENTER);
  await waitFor(driver, '#year-option-2.active');
  await tabTo(driver, '#year-continue');
  await press(driver, Key.ENTER);
  await waitFor(driver, '#dashboard-school', 60000);
}

async function historyRows(driver) {
  return driver.executeScript('return document.querySelectorAll("#pay-history-table tbody tr").length');
}

// Records a payment of `amount` from the payment page's amount field, with Enter.
async function payByKeyboard(driver, amount) {
  const before = await historyRows(driver);
  await tabTo(driver, '#pay-amount');
  await press(driver, amount, Key.ENTER);
  await driver.wait(async () => (await historyRows(driver)) === before + 1, 15000, 'the payment was not recorded');
}

// Opens a dialog from its opener with Enter (or lets it appear by itself while the opener has the
// focus), closes it with Escape, and checks that the focus went back to the opener.
async function escapeReturnsFocus(driver, { name, opener, dialog, ready = dialog, modal = true, appears = false }) {
  await tabTo(driver, opener);
  if (!appears) await press(driver, Key.ENTER);
  await waitFor(driver, ready, 30000);
  // A modal dialog takes the focus; a panel beside the page leaves it on its opener.
  const focusWhenOpen = modal ? `${dialog} *` : opener;
  await driver.wait(() => focusMatches(driver, focusWhenOpen), 5000).catch(() => {});
  assert.ok(await focusMatches(driver, focusWhenOpen), `${name}: opened, the focus is on ${await focused(driver)}`);
  if (modal) {
    // Tab and Shift+Tab go round the dialog's own controls, never to the page behind it.
    for (const keys of [[Key.TAB], [Key.SHIFT, Key.TAB, Key.SHIFT]]) {
      for (let i = 0; i < 6; i++) {
        await press(driver, ...keys);
        assert.ok(await focusMatches(driver, `${dialog} *`), `${name}: Tab left the dialog for ${await focused(driver)}`);
      }
    }
  }
  await press(driver, Key.ESCAPE);
  await driver.wait(async () => !(await driver.executeScript('return !!document.querySelector(arguments[0])', dialog)),
    10000, `${name}: Escape did not close it`);
  await driver.wait(() => focusMatches(driver, opener), 5000).catch(() => {});
  assert.ok(await focusMatches(driver, opener), `${name}: the focus is on ${await focused(driver)}, not on its opener`);
}

// The card the webcam shows: written whole beside its place, then moved there, so that the core
// never reads half of it.
function showCard(code) {
  execFileSync(join(buildDir, 'qr-frame'), [code, `${scanFile}.new`]);
  renameSync(`${scanFile}.new`, scanFile);
}

async function waitForHash(driver, wanted, ms = 20000) {
  const matches = (hash) => (wanted instanceof RegExp ? wanted.test(hash) : hash === wanted);
  await driver.wait(async () => matches(await hashOf(driver)), ms).catch(() => {});
  const hash = await hashOf(driver);
  assert.ok(matches(hash), `the page is at ${hash}, not ${wanted}`);
  return hash;
}

async function ctrlK(driver) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
}

// Puts the focus on an element, as the Tab key would (without walking the whole page to it).
async function focusOn(driver, css) {
  await waitFor(driver, css);
  await driver.executeScript('document.querySelector(arguments[0]).focus()', css);
}

async function quickFindJourney(driver) {
  const started = Date.now();
  await go(driver, '/home', '#dashboard-school');

  // Ctrl+K opens it over the screen with the focus in its box; Escape gives the focus back.
  await focusOn(driver, 'a[href="#/eleves"]');
  await ctrlK(driver);
  await waitFor(driver, '#quick-find-dialog[role="dialog"]');
  await driver.wait(() => focusMatches(driver, '#quick-find-input'), 5000).catch(() => {});
  assert.ok(await focusMatches(driver, '#quick-find-input'), `the focus is on ${await focused(driver)}`);
  await press(driver, Key.ESCAPE);
  await waitForNone(driver, '#quick-find');
  await driver.wait(() => focusMatches(driver, 'a[href="#/eleves"]'), 5000).catch(() => {});
  assert.ok(await focusMatches(driver, 'a[href="#/eleves"]'), `after Escape the focus is on ${await focused(driver)}`);

  // "/" outside a field opens it too; words in any order; Enter opens the payment page.
  await press(driver, '/');
  await waitFor(driver, '#quick-find-input');
  await press(driver, 'mbombo raph');
  await waitForText(driver, '#quick-find-option-0[aria-selected="true"]',
    (t) => t.includes('Kasongo Mbombo Raphaël') && t.includes('EL000097') && t.endsWith('Paiements'));
  await audit(driver, 'quick find');
  await press(driver, Key.ENTER);
  await waitForHash(driver, '#/eleves/97/paiements');
  await waitForText(driver, '#pay-student-name', (t) => t === 'Kasongo Mbombo Raphaël');
  await waitForNone(driver, '#quick-find');

  // A receipt reference opens its student's page on that receipt.
  const reference = await driver.executeScript(
    'return document.querySelector("#pay-history-table tbody tr:last-child strong").textContent.trim()');
  await ctrlK(driver);
  await waitFor(driver, '#quick-find-input');
  await press(driver, reference);
  await waitForText(driver, '#quick-find-option-0', (t) => t.includes(`Reçu ${reference}`) && t.endsWith('Reçu'));
  await press(driver, Key.ENTER);
  await waitForHash(driver, /^#\/eleves\/97\/paiements\/recu\/\d+$/);
  await waitForText(driver, '#pay-receipt-panel', (t) => t.includes(reference));

  // A card reader types the code and Enter faster than anyone: outside any field (here on the
  // link that Enter would otherwise follow), it opens the student at once. The burst is sent from
  // the page, since the driver's own keystrokes may arrive further apart than a reader's on a
  // loaded machine.
  await go(driver, '/home', '#dashboard-school');
  await focusOn(driver, 'a[href="#/eleves"]');
  await driver.executeScript(`
    const target = document.activeElement;
    for (const key of [...arguments[0], 'Enter']) {
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    }`, 'EL000097');
  await waitForHash(driver, '#/eleves/97/paiements');

  // The webcam, from the collections screen: the card is read and its student opened.
  showCard('EL000097');
  await go(driver, '/paiements', '#collect-scan');
  await focusOn(driver, '#collect-scan');
  await press(driver, Key.ENTER);
  await waitFor(driver, '#quick-find-video');
  await waitForHash(driver, '#/eleves/97/paiements');
  await waitForNone(driver, '#quick-find');

  // From the quick find: a card nobody carries is said so, and the camera goes on looking.
  showCard('EL999999');
  await go(driver, '/home', '#dashboard-school');
  await ctrlK(driver);
  await waitFor(driver, '#quick-find-input');
  await tabTo(driver, '#quick-find-scan');
  await press(driver, Key.ENTER);
  await waitForText(driver, '#quick-find-message', (t) => t === 'Aucun élève ne porte le code EL999999.');
  await audit(driver, 'card scan');
  showCard('EL000097');
  await waitForHash(driver, '#/eleves/97/paiements');
  await waitForNone(driver, '#quick-find-video');
  console.log(`quick find journey: ${Date.now() - started} ms`);
}

test('keyboard-only payment journey, dialogs closed with Escape, visible focus', { timeout: 400000 }, async () => {
  const app = await startApp({
    profile,
    env: { ...server.env, ORP_PRINT_TO_PDF_DIR: pdfDir, ORP_MOCK_CAPTURE_DEVICES: '1', ORP_SCAN_TEST_FRAME: scanFile },
  });
  try {
    const { driver } = app;
    // The first-run wizard, step by step with Enter.
    await waitFor(driver, '#wizard');
    for (let step = 1; ; step++) {
      assert.ok(step < 12, 'the wizard never offered to finish');
      await tabTo(driver, '#wizard-next, #wizard-finish');
      const last = await focusMatches(driver, '#wizard-finish');
      await press(driver, Key.ENTER);
      if (last) break;
      await waitFor(driver, `#wizard-step-${step + 1}.active`);
    }
    await signInByKeyboard(driver, 'caisse@orp-tamuri.test');
    await checkFocusRings(driver, 'home');

    // The journey: collections overview → student → payment → receipt printed, keys only.
    const started = Date.now();
    await tabTo(driver, 'a[href="#/paiements"]');
    await press(driver, Key.ENTER);
    await waitFor(driver, '#collect-filter-form');
    await tabTo(driver, '#collect-search');
    await press(driver, 'EL000094', Key.ENTER);
    await waitForText(driver, '#collect-lines .orp-pay-panel-head p', (t) => t.startsWith('1 résultat'));
    await checkFocusRings(driver, 'collections overview');
    await tabTo(driver, '#collect-line-94 a[aria-label="Voir les détails"]');
    await press(driver, Key.ENTER);
    await waitFor(driver, '#pay-form');
    await waitForText(driver, '#pay-student-name', (t) => t === 'Kalala Mangala Élodie');
    // The link that led here is gone: the new screen starts at its content, not at the menu.
    assert.ok(await focusMatches(driver, '#content'), `on the payment page the focus is on ${await focused(driver)}`);

    // The push answers late, so the payment is still local when its row's button takes the focus.
    await control('POST', '/__control/fault', { path: '/desktop/sync/push', delay_ms: 3000, times: 1 });
    await payByKeyboard(driver, '200');
    assert.ok(await focusMatches(driver, '#pay-amount'), `after the payment the focus is on ${await focused(driver)}`);
    const firstRow = '#pay-history-table tbody tr:first-child';
    const reference = await driver.executeScript(`return document.querySelector('${firstRow} strong').textContent.trim()`);
    assert.match(reference, /^LOC\d{1,7}$/);
    const receiptButton = `${firstRow} [data-action="pay-receipt"]`;
    await tabTo(driver, receiptButton);
    const localId = await driver.executeScript('return document.activeElement.id');
    // The server's id replaces the local one in the re-render; the focus stays on that button.
    await driver.wait(async () => (await driver.executeScript(`return document.querySelector('${receiptButton}').id`)) !== localId,
      30000, 'the payment never received its server id');
    assert.ok(await focusMatches(driver, receiptButton), `after the sync the focus is on ${await focused(driver)}`);
    await press(driver, Key.ENTER);
    await waitFor(driver, '#pay-receipt-panel');
    // The receipt opens over the page and takes the focus: the keyboard works in it at once.
    await driver.wait(() => focusMatches(driver, '#pay-receipt-panel *'), 5000).catch(() => {});
    assert.ok(await focusMatches(driver, '#pay-receipt-panel *'), `the focus is on ${await focused(driver)}`);
    await tabTo(driver, '#pay-receipt-print:not([disabled])');
    await press(driver, ' ');
    const pdf = await waitForPdf(1);
    const journeyMs = Date.now() - started;
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    assert.ok(text.includes(reference), text.slice(0, 400));
    console.log(`keyboard-only journey: ${journeyMs} ms`);
    await audit(driver, 'keyboard journey: payment page and receipt');
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => !(await driver.executeScript('return !!document.getElementById("pay-receipt-panel")')),
      10000, 'Escape did not close the receipt');
    await checkFocusRings(driver, 'student payment page');

    // Dialogs: Escape closes each and the focus goes back to what opened it.
    const dialogs = [
      { name: 'receipt', opener: receiptButton, dialog: '#pay-receipt-panel' },
      {
        // The sync window may be closed once a run failed: the push is refused while a payment waits.
        name: 'sync window', opener: '#sync-button', dialog: '#sync-window', ready: '#sync-window-close',
        async before() {
          await control('POST', '/__control/fault', { path: '/desktop/sync/push', status: 503, body: '{"message":"Maintenance"}', content_type: 'application/json', times: 1000 });
          await payByKeyboard(driver, '100');
          await waitFor(driver, '#sync-button:not(.running)', 30000);
        },
        after: () => control('POST', '/__control/reset', {}),
      },
      {
        // The update notice shows by itself while the user works (here after signing in again);
        // Escape dismisses it and the focus goes back where it was.
        name: 'update notice', opener: 'a[href="#/eleves"]', dialog: '#update-notice', appears: true,
        async before() {
          await control('POST', '/__control/fault', {
            path: '/download/desktop-version.json', status: 200, delay_ms: 4000, times: 1,
            body: JSON.stringify({ version: '9.0.0', versionCode: 900, required: false, notes: ['Essai'] }),
          });
          await tabTo(driver, '#logout-button');
          await press(driver, Key.ENTER);
          await signInByKeyboard(driver, 'admin@orp-tamuri.test');
        },
      },
      {
        name: 'identity card', opener: '#students-table tbody tr:first-child [data-action="students-card"]',
        dialog: '#student-card-dialog',
        async before() {
          await tabTo(driver, 'a[href="#/eleves"]');
          await press(driver, Key.ENTER);
          await tabTo(driver, '#students-search');
          await press(driver, 'Kasongo Mbombo');
          await waitFor(driver, '#students-table tbody tr [data-action="students-card"]');
        },
      },
    ];
    for (const { before, after: cleanUp, ...dialog } of dialogs) {
      if (before) await before();
      await escapeReturnsFocus(driver, dialog);
      if (cleanUp) await cleanUp();
    }
    await quickFindJourney(driver);
  } finally {
    await app.quit();
  }
});
