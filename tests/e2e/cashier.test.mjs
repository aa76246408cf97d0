// The cashier's day with the reference server: offline, a payment recorded for a student (a
// double click records it once), its local receipt printed on 72 mm paper with the amount in
// words and a QR code of the student's code; back online the payment reaches the server once, and
// its receipt now comes from the server; the collections overview finds it by reference.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  audit, By, chooseYear, finishWizard, newProfile, setOnline, signIn, startApp, startSchoolServer,
  waitFor, waitForText, countOf,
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

// The payments the server holds with this reference, read as the cashier.
async function serverPaymentsWith(reference) {
  const signedIn = await fetch(`${server.apiBase}/desktop/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: JSON.stringify({ email: login, password, device_uuid: 'e2e-check', device_name: 'e2e' }),
  }).then((r) => r.json());
  const token = signedIn.token || signedIn.data?.token;
  const boot = await fetch(`${server.apiBase}/desktop/bootstrap?year_id=2`, {
    headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' },
  }).then((r) => r.json());
  const payments = boot.catalog?.payments || [];
  return payments.filter((p) => p.reference === reference);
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

test('offline payment, local receipt, one payment on the server, server receipt after sync',
  { timeout: 300000 }, async () => {
    const app = await startApp({ profile, env: { ...server.env, ORP_PRINT_TO_PDF_DIR: pdfDir } });
    try {
      const { driver } = app;
      await finishWizard(driver);
      await signIn(driver, login, password);
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 60000);

      await setOnline(driver, false);
      await waitForText(driver, '#status-line', (t) => t.includes('Hors ligne'));
      await driver.executeScript('location.hash = "#/eleves/3/paiements"');
      await waitFor(driver, '#pay-form');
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
      await sleep(1000);
      assert.equal(await countOf(driver, '#pay-history-table tbody tr'), rowsBefore + 1);
      const firstRow = await driver.findElement(By.css('#pay-history-table tbody tr'));
      const reference = (await firstRow.findElement(By.css('strong')).getText()).trim();
      assert.match(reference, /^LOC\d{1,7}$/);

      // The local receipt shows at once and prints on 72 mm paper.
      await firstRow.findElement(By.css('button[data-action="pay-receipt"]')).click();
      await waitFor(driver, '#pay-receipt-panel #orp-thermal-receipt');
      await audit(driver, 'local receipt panel');
      const code = (await driver.executeScript(
        'return [...document.querySelectorAll("#orp-thermal-receipt .info-section div")]' +
        '.map((d) => d.textContent).find((t) => t.startsWith("CODE :")).slice(7).trim()'));
      assert.ok(code.length > 0);
      await firstRow.findElement(By.css('button[data-action="pay-print"]')).click();
      const local = await waitForPdf(1);
      assert.ok(Math.abs(pdfWidthMm(local) - 72) < 1.5, `width ${pdfWidthMm(local)}`);
      const localText = pdfText(local);
      assert.match(localText, /Deux mille cinq cents francs congolais/);
      assert.match(localText, /ÉLEVE :/);
      assert.ok(localText.includes(reference));
      assert.equal(decodeQr(local), code);

      // Back online the payment is pushed once, and its receipt now comes from the server.
      await setOnline(driver, true);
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

      // The collections overview finds the payment by its reference.
      await driver.executeScript('location.hash = "#/paiements"');
      await waitFor(driver, '#collect-filter-form');
      await chooseOption(driver, 'collect-fee', fee);
      await driver.findElement(By.css('#collect-search')).sendKeys(reference);
      await waitForText(driver, '#collect-references', (t) => t.includes(reference));
      await audit(driver, 'collections overview');
      await driver.findElement(By.css('#collect-reset')).click();
      await waitForText(driver, '#collect-summary', (t) => t.includes('Recherche : Aucun'));
    } finally {
      await app.quit();
    }
  });
