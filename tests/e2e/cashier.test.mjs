// The cashier's day with the reference server: a payment recorded on another device left one
// fee paid four times over, and the payment page still shows what the other fees owe, with
// "Trop-perçu" on that fee; offline, a payment recorded for the student (a double click records it
// once) is confirmed without blocking, its local receipt opens over the page and prints on 72 mm
// paper with the amount in words and a QR code of the student's code; "Synchroniser" offline
// fails, and when the connection returns the automatic run closes the window it left open; the
// payment reaches the server once, its receipt now comes from the server; the collections
// overview finds it by reference; links lead only to screens the user may open. Then the
// director's "Qui doit encore ?" lists a pupil who paid nothing and prints the totals on A4.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  audit, By, chooseYear, finishWizard, newProfile, setOnline, signIn, startApp, startSchoolServer,
  waitFor, waitForText, countOf, waitForNone, Key, go,
} from './harness.mjs';

const server = await startSchoolServer();
const profile = newProfile();
const pdfDir = join(profile.dir, 'pdf');
mkdirSync(pdfDir, { recursive: true });
after(async () => { await server.stop(); profile.remove(); });

const login = 'caisse@orp-tamuri.test';
const password = 'orp-demo-2025';
const feePrefix = 'FRAIS D';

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

// The text of the PDF on one line: the narrow roll wraps every label.
function pdfText(pdf) {
  return execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
}

function pdfWidthMm(pdf) {
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const m = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  return Number(m[1]) * 25.4 / 72;
}

function decodeQr(pdf) {
  const prefix = join(profile.dir, 'qr');
  execFileSync('pdftoppm', ['-r', '300', '-png', '-singlefile', pdf, prefix]);
  return execFileSync('zbarimg', ['--raw', '-q', `${prefix}.png`], { encoding: 'utf8' }).trim();
}

// A token of the cashier on another device, and the school's current year as the server holds it.
async function serverSession() {
  const signedIn = await fetch(`${server.apiBase}/desktop/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ email: login, password, device_uuid: 'e2e-check', device_name: 'e2e' }),
  }).then((r) => r.json());
  const token = signedIn.token || signedIn.data?.token;
  const boot = await fetch(`${server.apiBase}/desktop/bootstrap?year_id=2`, {
    headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' },
  }).then((r) => r.json());
  return { token, catalog: boot.catalog || {} };
}

// The payments the server holds with this reference, read as the cashier.
async function serverPaymentsWith(reference) {
  const { catalog } = await serverSession();
  return (catalog.payments || []).filter((p) => p.reference === reference);
}

// Another device records four times the student's MINERVAL: the fee is paid beyond its due.
async function overpayMinerval(studentId) {
  const { token, catalog } = await serverSession();
  const student = catalog.students.find((s) => String(s.id) === String(studentId));
  const config = catalog.fee_configs.find((c) => c.intitule === 'MINERVAL' && c.is_active !== false &&
    (!c.section || c.section === student.section) && (!c.classe || c.classe === student.classe));
  const due = Number(student.anciennete === 'nouveau' && Number(config.montant_nouveau) > 0
    ? config.montant_nouveau : config.montant);
  const answer = await fetch(`${server.apiBase}/desktop/sync/push`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({
      device_uuid: 'e2e-other-device', year_id: 2,
      operations: [{
        operation_uuid: randomUUID(), entity_type: 'paiement', entity_uuid: randomUUID(), action: 'CREATE',
        payload: { eleve_id: student.id, montant: 4 * due, devise: config.devise || 'FC', frais: 'MINERVAL',
          frais_id: config.frais_id, frais_ecole_id: config.id, mode: 'especes' },
      }],
    }),
  }).then((r) => r.json());
  assert.equal(answer.accepted?.length, 1, JSON.stringify(answer));
}

// "88 500 FC · 120 USD" → { FC: 88500, USD: 120 }.
function amounts(text) {
  const out = {};
  for (const part of text.split('·')) {
    const m = part.replace(/[\s\u202f\u00a0]/g, '').match(/^(-?[\d,]+)([A-Z$€]+)/);
    if (m) out[m[2]] = (out[m[2]] || 0) + Number(m[1].replace(',', '.'));
  }
  return out;
}

// Chooses the first option of the select that begins with the prefix; returns its value.
async function chooseOption(driver, selectId, prefix) {
  return driver.executeScript(function (id, start) {
    const select = document.getElementById(id);
    const option = [...select.options].find((o) => o.value.startsWith(start));
    select.value = option.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return option.value;
  }, selectId, prefix);
}

// The cards' own rests, per currency, and what each card reads.
async function cards(driver) {
  return driver.executeScript(function () {
    return [...document.querySelectorAll('#pay-summary .orp-pay-card')].map((card) => ({
      label: card.querySelector('strong').textContent.trim(),
      status: card.querySelector('.orp-pay-status').textContent.trim(),
      rest: [...card.querySelectorAll('dt')].find((dt) => dt.textContent === 'Reste').nextElementSibling.textContent,
      overpaid: card.querySelector('.orp-pay-overpaid')?.textContent.trim() || '',
    }));
  });
}

function nonZero(totals) {
  return Object.fromEntries(Object.entries(totals).filter(([, v]) => v !== 0));
}

test('overpaid fee, offline payment confirmed, receipt dialog, sync window that closes, server receipt, who still owes',
  { timeout: 400000 }, async () => {
    await overpayMinerval(3);
    const app = await startApp({ profile, env: { ...server.env, ORP_PRINT_TO_PDF_DIR: pdfDir } });
    try {
      const { driver } = app;
      await finishWizard(driver);
      await signIn(driver, login, password);
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 60000);

      await setOnline(driver, false);
      await waitForText(driver, '#status-line', (t) => t.includes('Hors ligne'));
      // The cashier sees no link to the student files or the reports: they would lead home.
      await go(driver, '/paiements', '#collect-filter-form');
      assert.equal(await countOf(driver, '#collect-students-link, #collect-reports-link'), 0);

      await driver.executeScript('location.hash = "#/eleves/3/paiements"');
      await waitFor(driver, '#pay-form');
      assert.equal(await countOf(driver, '#pay-back'), 0);
      assert.equal(await countOf(driver, '#pay-cashier-link'), 1);

      // MINERVAL was paid four times over: "Trop-perçu" on its card, and the header's rest is
      // what the other fees still owe, not 0.
      const shown = await cards(driver);
      const minerval = shown.find((c) => c.label === 'MINERVAL');
      assert.equal(minerval.status, 'Soldé');
      assert.match(minerval.overpaid, /^Trop-perçu \d/);
      const others = {};
      for (const card of shown)
        for (const [code, v] of Object.entries(amounts(card.rest))) others[code] = (others[code] || 0) + v;
      const headerRest = amounts(await waitForText(driver, '#pay-total-rest', (t) => t.endsWith('reste')));
      assert.deepEqual(nonZero(headerRest), nonZero(others));
      assert.ok(Object.values(others).some((v) => v > 0), `nothing left to pay: ${JSON.stringify(shown)}`);
      assert.notEqual(await waitForText(driver, '#pay-percentage', () => true), '100%');

      const fee = await chooseOption(driver, 'pay-fee', feePrefix);
      await waitForText(driver, '#pay-form-panel .orp-pay-panel-head p', (t) => t === fee);
      await audit(driver, 'student payment page');
      const rowsBefore = await countOf(driver, '#pay-history-table tbody tr');

      // Too much is refused with the remaining; nothing is recorded.
      const amount = await driver.findElement(By.css('#pay-amount'));
      await amount.sendKeys('999999999');
      await driver.findElement(By.css('#pay-save')).click();
      await waitForText(driver, '#pay-error', (t) => t.startsWith('Le montant ne peut pas dépasser le reste ('));

      await driver.executeScript('document.getElementById("pay-amount").value = ""');
      await amount.sendKeys('2500');
      const save = await driver.findElement(By.css('#pay-save'));
      await driver.actions().doubleClick(save).perform();
      await driver.wait(async () =>
        (await countOf(driver, '#pay-history-table tbody tr')) === rowsBefore + 1, 10000);
      // Said without blocking, in the region screen readers announce; gone after a few seconds.
      await waitForText(driver, '#orp-notice[role="status"]', (t) => t === 'Paiement de 2\u202f500 FC enregistré.');
      await sleep(1000);
      assert.equal(await countOf(driver, '#pay-history-table tbody tr'), rowsBefore + 1);
      const firstRow = await driver.findElement(By.css('#pay-history-table tbody tr'));
      const reference = (await firstRow.findElement(By.css('strong')).getText()).trim();
      assert.match(reference, /^LOC\d{1,7}$/);
      await waitForText(driver, '#orp-notice', (t) => t === '', 10000);

      // The local receipt opens over the page, inside the window, and prints on 72 mm paper.
      await firstRow.findElement(By.css('button[data-action="pay-receipt"]')).click();
      await waitFor(driver, '#pay-receipt-panel[aria-modal="true"] #orp-thermal-receipt');
      const box = await driver.executeScript(function () {
        const r = document.getElementById('pay-receipt-panel').getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: innerHeight };
      });
      assert.ok(box.top >= 0 && box.bottom <= box.height, `receipt at ${JSON.stringify(box)}`);
      await audit(driver, 'local receipt dialog');
      const code = (await driver.executeScript(
        'return [...document.querySelectorAll("#orp-thermal-receipt .info-section div")]' +
        '.map((d) => d.textContent).find((t) => t.startsWith("CODE :")).slice(7).trim()'));
      assert.ok(code.length > 0);
      await driver.findElement(By.css('#pay-receipt-print')).click();
      const local = await waitForPdf(1);
      assert.ok(Math.abs(pdfWidthMm(local) - 72) < 1.5, `width ${pdfWidthMm(local)}`);
      const localText = pdfText(local);
      assert.match(localText, /Deux mille cinq cents francs congolais/);
      assert.match(localText, /ÉLEVE :/);
      assert.ok(localText.includes(reference));
      assert.equal(decodeQr(local), code);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitForNone(driver, '#pay-receipt-panel');

      // "Synchroniser" offline fails and leaves its window open; when the connection returns the
      // automatic run sends the payment and closes the window: the page stays usable.
      await driver.findElement(By.css('#sync-button')).click();
      await waitForText(driver, '#sync-window h2', (t) => t === 'Synchronisation interrompue');
      await setOnline(driver, true);
      await waitForNone(driver, '#sync-window', 30000, 'the sync window stayed open');
      await waitForText(driver, '#status-line', (t) => t === '🟢 En ligne — Synchronisé', 60000);
      const held = await serverPaymentsWith(reference);
      assert.equal(held.length, 1);
      assert.equal(Number(held[0].montant), 2500);

      const syncedRow = await driver.wait(async () => {
        for (const row of await driver.findElements(By.css('#pay-history-table tbody tr')))
          if ((await row.findElement(By.css('strong')).getText()).trim() === reference) return row;
        return null;
      }, 10000);
      // One click prints it, once it has arrived.
      await syncedRow.findElement(By.css('button[data-action="pay-print"]')).click();
      await waitFor(driver, '#pay-server-receipt', 20000);
      const fromServer = await waitForPdf(2);
      await sleep(1000);
      assert.equal(readdirSync(pdfDir).filter((f) => f.endsWith('.pdf')).length, 2);
      const serverText = pdfText(fromServer);
      assert.match(serverText, /ÉLÈVE :/);
      assert.ok(serverText.includes(reference));
      await driver.findElement(By.css('#pay-receipt-close')).click();
      await waitForNone(driver, '#pay-receipt-panel');

      // The collections overview finds the payment by its reference.
      await driver.executeScript('location.hash = "#/paiements"');
      await waitFor(driver, '#collect-filter-form');
      await chooseOption(driver, 'collect-fee', fee);
      await driver.findElement(By.css('#collect-search')).sendKeys(reference);
      await waitForText(driver, '#collect-references', (t) => t.includes(reference));
      await audit(driver, 'collections overview');
      await driver.findElement(By.css('#collect-reset')).click();
      await waitForText(driver, '#collect-summary', (t) => t.includes('Recherche : Aucun'));

      // The director: "Qui doit encore ?" lists every pupil of a configuration, one who paid
      // nothing included, and prints the totals on A4.
      await driver.findElement(By.css('#logout-button')).click();
      await signIn(driver, 'direction@orp-tamuri.test', password);
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 60000);
      await go(driver, '/paiements', '#collect-reports-link');
      await driver.findElement(By.css('#collect-reports-link')).click();
      await waitFor(driver, '#report-config');
      const config = await driver.executeScript(function () {
        const select = document.getElementById('report-config');
        // The section-wide amount of Primaire: the most pupils, some of whom paid nothing.
        const option = [...select.options].find((o) =>
          o.textContent.startsWith('MINERVAL') && o.textContent.endsWith('· Primaire'));
        select.value = option.value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return option.value;
      });
      await waitForText(driver, '#report-selected', (t) => t.startsWith('Type sélectionné : MINERVAL'));
      await driver.findElement(By.css('#report-view-owed')).click();
      await waitFor(driver, '#owed-table');
      const unpaid = await driver.executeScript(function () {
        const row = [...document.querySelectorAll('#owed-table tbody tr')]
          .find((r) => r.cells[4].textContent.replace(/\s/g, '') === '0FC');
        return row ? {
          id: row.id.replace('owed-row-', ''),
          code: row.cells[1].querySelector('div').textContent.replace('Code : ', '').trim(),
        } : null;
      });
      assert.ok(unpaid, `no pupil without payment for configuration ${config}`);
      const { catalog } = await serverSession();
      const theirs = catalog.payments.filter((p) => String(p.eleve_id) === unpaid.id &&
        String(p.frais_ecole_id) === config);
      assert.deepEqual(theirs, []);
      const due = await waitForText(driver, '#owed-due strong', (t) => t.length > 0);
      const outstanding = await waitForText(driver, '#owed-outstanding strong', (t) => t.length > 0);
      await audit(driver, 'who still owes');
      await driver.findElement(By.css('#owed-print')).click();
      const list = await waitForPdf(3);
      const info = execFileSync('pdfinfo', [list], { encoding: 'utf8' });
      const [, w, h] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
      assert.ok(Math.abs(Number(w) * 25.4 / 72 - 210) < 2 && Math.abs(Number(h) * 25.4 / 72 - 297) < 2, info);
      const listText = pdfText(list).replace(/[\u202f\u00a0]/g, ' ');
      assert.match(listText, /Qui doit encore \?/);
      for (const total of [due, outstanding])
        assert.ok(listText.includes(total.replace(/[\u202f\u00a0]/g, ' ')), `${total} not printed`);
      assert.ok(listText.includes(unpaid.code), `${unpaid.code} not printed`);
    } finally {
      await app.quit();
    }
  });
