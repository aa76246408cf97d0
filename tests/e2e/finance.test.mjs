// The finance journey with the reference server: offline, an expense with a proof photo is
// recorded once on a double click, shows in the list and in the inventory, its proof opens in the
// application's own viewer; back online the server holds it once; its deletion, refused once then
// confirmed, reaches the server once. The payments report and the inventory pass the audit. A
// user who may only read the expenses then signs in and sees the list without form or deletion.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  By, audit, chooseYear, finishWizard, newProfile, setOnline, signIn, startApp, startSchoolServer,
  waitFor, waitForText,
} from './harness.mjs';

const controlToken = 'finance-journey-control-token';
const server = await startSchoolServer(['--control-token', controlToken]);
const profile = newProfile();
const files = mkdtempSync(join(tmpdir(), 'orp-proofs-'));
after(async () => { await server.stop(); profile.remove(); rmSync(files, { recursive: true, force: true }); });

async function serverExpenseCount() {
  const response = await fetch(`${server.apiBase.replace(/\/api$/, '')}/__control/records?list=expenses`, {
    headers: { 'X-Control-Token': controlToken },
  });
  assert.equal(response.status, 200);
  return (await response.json()).count;
}

async function eventually(check, ms = 30000, what = 'condition') {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(200);
  }
  throw new Error(`timed out: ${what}`);
}

// A plain PNG of that size (one colour), made here so the test needs no image file.
function pngOf(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; header[9] = 2;
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([234, 88, 12], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Counted in the page: a re-render may replace the rows between two driver calls.
async function rowCount(driver) {
  return driver.executeScript('return document.querySelectorAll("#expense-table tbody tr").length');
}

async function setSelect(driver, id, value) {
  await driver.executeScript(function (elementId, v) {
    const select = document.getElementById(elementId);
    select.value = v;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, id, value);
}

test('offline expense with a proof, list, inventory, viewer, deletion, sync', { timeout: 300000 }, async () => {
  const app = await startApp({ profile, env: server.env });
  try {
    const { driver } = app;
    await finishWizard(driver);
    await signIn(driver, 'admin@orp-tamuri.test', 'orp-demo-2025');
    await chooseYear(driver, 2);
    await waitFor(driver, '#dashboard-school', 60000);
    const before = await serverExpenseCount();

    await setOnline(driver, false);
    await waitForText(driver, '#status-line', (t) => t.includes('Hors ligne'));
    await driver.executeScript('location.hash = "#/depenses"');
    await waitFor(driver, '#expense-form');
    await audit(driver, 'expenses');
    const today = await driver.executeScript(
      'const d = new Date(); return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0")');
    assert.equal(await driver.findElement(By.css('#expense-date')).getAttribute('value'), today);

    // Every rule is checked before anything is recorded.
    await driver.findElement(By.css('#expense-save')).click();
    await waitForText(driver, '#expense-error', (t) => t === 'Motif, montant et devise sont obligatoires.');
    const motif = `Achat craies ${Date.now()}`;
    await driver.findElement(By.css('#expense-motif')).sendKeys(motif);
    await driver.findElement(By.css('#expense-montant')).sendKeys('4500');
    const currency = await driver.executeScript(
      'return [...document.getElementById("expense-devise").options].find((o) => o.text.startsWith("FC")).value');
    await setSelect(driver, 'expense-devise', currency);
    await driver.findElement(By.css('#expense-save')).click();
    await waitForText(driver, '#expense-error', (t) => t === 'Choisissez un bénéficiaire ou saisissez son nom.');
    await driver.findElement(By.css('#expense-nom')).sendKeys('Papeterie Kin');

    // A tall proof is kept at most 1600 pixels on its long side, as a JPEG, and previewed.
    writeFileSync(join(files, 'proof.png'), pngOf(900, 2400));
    await driver.findElement(By.css('#expense-proof-file')).sendKeys(join(files, 'proof.png'));
    await waitFor(driver, '#expense-proof-preview', 20000);
    const size = await driver.executeAsyncScript(function (done) {
      const img = new Image();
      img.onload = () => done({ w: img.naturalWidth, h: img.naturalHeight,
        jpeg: img.src.startsWith('data:image/jpeg;base64,') });
      img.src = document.getElementById('expense-proof-preview').src;
    });
    assert.deepEqual(size, { w: 600, h: 1600, jpeg: true });
    // A held proof can be dropped and chosen again; what was typed stays.
    await driver.findElement(By.css('#expense-proof-remove')).click();
    await eventually(async () => driver.executeScript('return !document.getElementById("expense-proof-preview")'),
      10000, 'the proof is dropped');
    await driver.findElement(By.css('#expense-proof-file')).sendKeys(join(files, 'proof.png'));
    await waitFor(driver, '#expense-proof-preview', 20000);
    assert.equal(await driver.findElement(By.css('#expense-motif')).getAttribute('value'), motif);

    const save = await driver.findElement(By.css('#expense-save'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', save);
    await driver.actions().doubleClick(save).perform();
    await waitFor(driver, '#expense-toggle');
    await waitForText(driver, '#expense-toggle', (t) => t === 'Nouvelle depense');
    await driver.findElement(By.css('#expense-search')).sendKeys(motif);
    await eventually(async () => (await rowCount(driver)) === 1,
      10000, 'the expense is listed');
    await sleep(800);
    assert.equal(await rowCount(driver), 1);
    const row = await driver.findElement(By.css('#expense-table tbody tr'));
    assert.match(await row.getText(), /Papeterie Kin/);

    // The proof opens in the application's viewer.
    await row.findElement(By.css('button[data-action="expense-proof"]')).click();
    await waitFor(driver, '#expense-proof-image');
    await audit(driver, 'expense proof viewer');
    await driver.findElement(By.css('#expense-proof-close')).click();
    await eventually(async () => await driver.executeScript('return !document.getElementById("expense-proof-viewer")'),
      10000, 'the viewer closes');

    // The inventory counts it under the francs.
    await driver.findElement(By.css('#expense-inventory-link')).click();
    await waitFor(driver, '#inventory-table');
    await audit(driver, 'inventory');
    await waitForText(driver, '#inventory-table', (t) => t.includes(motif));

    // Back online the server holds it once.
    await setOnline(driver, true);
    await waitForText(driver, '#status-line', (t) => t === '🟢 En ligne — Synchronisé', 60000);
    await eventually(async () => (await serverExpenseCount()) === before + 1, 30000, 'the server holds the expense');

    // Deleting: refused once (the expense stays), then confirmed.
    await driver.executeScript('location.hash = "#/depenses"');
    await waitFor(driver, '#expense-search');
    await driver.findElement(By.css('#expense-search')).sendKeys(motif);
    await eventually(async () => (await rowCount(driver)) === 1,
      10000, 'the synced expense is listed');
    await driver.findElement(By.css('#expense-table tbody tr button[data-action="expense-delete"]')).click();
    let alert = await driver.switchTo().alert();
    assert.equal(await alert.getText(), 'Supprimer cette dépense ?');
    await alert.dismiss();
    await sleep(800);
    assert.equal(await rowCount(driver), 1);
    await driver.findElement(By.css('#expense-table tbody tr button[data-action="expense-delete"]')).click();
    alert = await driver.switchTo().alert();
    await alert.accept();
    await waitFor(driver, '#expense-empty');
    await eventually(async () => (await serverExpenseCount()) === before, 60000, 'the server deleted it');
    await sleep(1500);
    assert.equal(await serverExpenseCount(), before);

    await driver.executeScript('location.hash = "#/rapports"');
    await waitFor(driver, '#report-no-config');
    const config = await driver.executeScript(
      'return document.getElementById("report-config").options[1].value');
    await setSelect(driver, 'report-config', config);
    await waitFor(driver, '#report-selected');
    await waitForText(driver, '#report-selected', (t) => t.startsWith('Type sélectionné : '));
    await audit(driver, 'payments report');

    // A second user who may only read the expenses: the list and its totals, but neither the
    // form, nor its toggle, nor a delete button or column.
    await driver.findElement(By.css('#logout-button')).click();
    await signIn(driver, 'controle@orp-tamuri.test', 'orp-demo-2025');
    await chooseYear(driver, 2);
    await waitFor(driver, '#dashboard-school', 60000);
    await driver.executeScript('location.hash = "#/depenses"');
    await waitFor(driver, '#expense-table');
    assert.ok((await rowCount(driver)) > 0);
    await waitFor(driver, '#expense-totals');
    const managerParts = await driver.executeScript(
      'return document.querySelectorAll("#expense-form, #expense-toggle, [data-action=\'expense-delete\']").length');
    assert.equal(managerParts, 0);
    const page = await driver.findElement(By.css('#expenses')).getText();
    assert.ok(!page.includes('Nouvelle depense'));
    const heads = await driver.executeScript(
      'return [...document.querySelectorAll("#expense-table th")].map((th) => th.textContent)');
    assert.deepEqual(heads, ['Date', 'Motif', 'Beneficiaire', 'Type', 'Montant', 'Preuve', 'Enregistre par']);
  } finally {
    await app.quit();
  }
});
