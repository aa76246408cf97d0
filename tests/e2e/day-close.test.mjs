// A French-speaking cashier's day on a machine whose locale is C: dates typed day first in the
// collections filter, "2 500,50" typed as an amount, two payments and an expense recorded offline,
// the day-close journal with its totals per currency and what still waits for the server, its
// 72 mm closing slip, and spreadsheets (collections, journal, social cases) read back by an
// independent reader.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import ExcelJS from 'exceljs';
import {
  By, chooseYear, countOf, finishWizard, go, newProfile, setOnline, signIn, startApp,
  screenshotOf, startSchoolServer, waitFor, waitForText,
} from './harness.mjs';

const server = await startSchoolServer();
const profile = newProfile();
const pdfDir = join(profile.dir, 'pdf');
const downloadDir = join(profile.dir, 'downloads');
mkdirSync(pdfDir, { recursive: true });
mkdirSync(downloadDir, { recursive: true });
after(async () => { await server.stop(); profile.remove(); });

const NNBSP = '\u202f';

async function waitForFile(dir, ext, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const files = readdirSync(dir).filter((f) => f.endsWith(ext)).sort();
    for (const f of files) {
      const file = join(dir, f);
      try {
        if (ext === '.pdf') execFileSync('pdfinfo', [file], { stdio: 'pipe' });
        else if (!readdirSync(dir).includes(f)) continue;
        return file;
      } catch { /* still being written */ }
    }
    await sleep(200);
  }
  throw new Error(`no ${ext} file in ${dir}`);
}

function clear(dir) {
  for (const f of readdirSync(dir)) rmSync(join(dir, f), { force: true });
}

// The workbook once it can be read whole (the download may still be on its way).
async function readWorkbook(dir) {
  const end = Date.now() + 30000;
  for (;;) {
    const file = await waitForFile(dir, '.xlsx');
    try {
      const book = new ExcelJS.Workbook();
      await book.xlsx.readFile(file);
      return { file, book };
    } catch (err) {
      if (Date.now() > end) throw err;
      await sleep(300);
    }
  }
}

function headerOf(sheet) {
  return sheet.getRow(1).values.slice(1);
}

// What every sheet the application writes holds: a bold header row frozen above the data, and
// columns at least as wide as their titles.
function assertSheetShape(sheet) {
  const header = sheet.getRow(1);
  header.eachCell((cell) => assert.equal(cell.font?.bold, true, `header ${cell.value} is bold`));
  const view = sheet.views[0];
  assert.equal(view.state, 'frozen');
  assert.equal(view.ySplit, 1);
  headerOf(sheet).forEach((title, i) => {
    const width = sheet.getColumn(i + 1).width;
    assert.ok(width >= Math.min(String(title).length, 60), `column ${title} width ${width}`);
  });
}

function pdfText(pdf) {
  return execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
}

function pdfWidthMm(pdf) {
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const m = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  return Number(m[1]) * 25.4 / 72;
}

async function screenshot(driver, name, sizes) {
  const dir = process.env.ORP_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const { width: wasWidth, height: wasHeight } = await driver.manage().window().getRect();
  for (const [width, height] of sizes) {
    await driver.manage().window().setRect({ width, height });
    await sleep(800);
    writeFileSync(join(dir, `${name}-${width}x${height}.png`), await screenshotOf(driver), 'base64');
  }
  await driver.manage().window().setRect({ width: wasWidth, height: wasHeight });
}

function todayLocal() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

test('French entry under LANG=C, the day-close journal offline, spreadsheets read back',
  { timeout: 400000 }, async () => {
    const app = await startApp({
      profile,
      env: {
        ...server.env, LANG: 'C', LC_ALL: 'C', LANGUAGE: '',
        ORP_PRINT_TO_PDF_DIR: pdfDir, ORP_DOWNLOAD_DIR: downloadDir,
      },
    });
    try {
      const { driver } = app;
      await finishWizard(driver);
      await signIn(driver, 'admin@orp-tamuri.test', 'orp-demo-2025');
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 60000);
      await setOnline(driver, false);
      await waitForText(driver, '#status-line', (t) => t.includes('Hors ligne'));

      // Collections: a date typed day first, stored as the ISO date the filters compare.
      await go(driver, '/paiements', '#collect-filter-form');
      await typeDate(driver, '#collect-start', '01/10/2025');
      await waitForText(driver, '#collect-summary', (t) => t.includes('2025-10-01 → …'));
      await screenshot(driver, 'collections-dates-LANG-C', [[1100, 700]]);
      const lines = Number((await waitForText(driver, '#collect-count', (t) => /\d/.test(t)))
        .replace(/\D/g, ''));
      clear(downloadDir);
      await press(driver, '#collect-xlsx');
      const collections = await readWorkbook(downloadDir);
      assert.match(collections.file, /encaissements-\d{4}-\d{2}-\d{2}\.xlsx$/);
      const collectSheet = collections.book.getWorksheet('Encaissements');
      assertSheetShape(collectSheet);
      assert.deepEqual(headerOf(collectSheet).slice(0, 5), ['Élève', 'Code', 'Section', 'Classe', 'Option']);
      assert.equal(collectSheet.rowCount - 1, lines);
      const paidColumn = headerOf(collectSheet).indexOf('Payé (FC)') + 1;
      assert.ok(paidColumn > 0, headerOf(collectSheet).join('|'));
      const paid = collectSheet.getRow(2).getCell(paidColumn);
      assert.equal(typeof paid.value, 'number');
      assert.match(paid.numFmt, /"FC"/);

      // Two payments offline on the first student who still owes the first fee; the first typed
      // as the application writes amounts.
      let studentId = 0;
      for (let id = 1; id < 60 && !studentId; id++) {
        await go(driver, `/eleves/${id}/paiements`, '#pay-form');
        const remaining = await driver.executeScript(
          'const el = document.getElementById("pay-remaining"); return el ? el.textContent : "";');
        if (Number(remaining.replace(/[^\d,]/g, '').replace(',', '.')) >= 10000) studentId = id;
      }
      assert.ok(studentId, 'a student who still owes the first fee');
      const rowsBefore = await countOf(driver, '#pay-history-table tbody tr');
      for (const [typed, shown] of [['2 500,50', `2${NNBSP}500,5 FC`], ['1000', `1${NNBSP}000 FC`]]) {
        const amount = await waitFor(driver, '#pay-amount');
        await amount.clear();
        await amount.sendKeys(typed);
        await driver.findElement(By.css('#pay-save')).click();
        await waitForText(driver, '#pay-history-table tbody tr:first-child', (t) => t.includes(shown));
      }
      assert.equal(await countOf(driver, '#pay-history-table tbody tr'), rowsBefore + 2);

      // An expense whose reason looks like a formula: the spreadsheet keeps it as text.
      await go(driver, '/depenses', '#expense-form');
      await typeInto(driver, '#expense-motif', '=SOMME(A1:A2)');
      await typeInto(driver, '#expense-montant', '1 500');
      await chooseByText(driver, '#expense-devise', 'FC');
      await typeInto(driver, '#expense-nom', 'Papeterie du quartier');
      await driver.findElement(By.css('#expense-form button[type="submit"]')).click();
      await waitForText(driver, '#expenses', (t) => t.includes('=SOMME(A1:A2)'));

      // The journal of the day: totals per currency, what waits for the server.
      await go(driver, '/caisse/journal', '#journal-totals');
      assert.equal(await driver.findElement(By.css('#journal-day')).getAttribute('value'), todayLocal());
      const fc = await waitForText(driver, '#journal-total-FC', (t) => t.includes('Paiements'));
      assert.ok(fc.includes(`3${NNBSP}500,5 FC`), fc);
      assert.ok(fc.includes(`1${NNBSP}500 FC`), fc);
      assert.ok(fc.includes(`2${NNBSP}000,5 FC`), fc);
      assert.equal(await countOf(driver, '#journal-payments-table tbody tr'), 2);
      const pending = await driver.executeScript(
        'return [...document.querySelectorAll("#journal-payments-table td:last-child")].map((td) => td.textContent.trim())');
      assert.deepEqual(pending, ['En attente', 'En attente']);
      await waitForText(driver, '#journal-pending', (t) => t.startsWith('3 opération(s)'));
      await screenshot(driver, 'cash-journal', [[1100, 700], [1440, 900]]);

      // The closing slip on 72 mm paper.
      clear(pdfDir);
      await press(driver, '#journal-print-slip');
      const slip = await waitForFile(pdfDir, '.pdf');
      assert.ok(Math.abs(pdfWidthMm(slip) - 72) < 1.5, `width ${pdfWidthMm(slip)}`);
      const slipText = pdfText(slip);
      for (const part of ['JOURNAL DE CAISSE', 'Total reçu', '3 500,5 FC', '1 500 FC', 'Net',
        '2 000,5 FC', 'En attente de synchronisation', 'Signature de l’agent'])
        assert.ok(slipText.includes(part), `${part} in ${slipText}`);
      if (process.env.ORP_SCREENSHOT_DIR)
        execFileSync('pdftoppm', ['-r', '110', '-png', '-singlefile', slip,
          join(process.env.ORP_SCREENSHOT_DIR, 'cash-journal-slip')]);

      // The journal as a spreadsheet, over the file an earlier export of the day left: the file
      // is replaced (the save failed without a word and kept the morning's figures).
      clear(downloadDir);
      writeFileSync(join(downloadDir, `journal-caisse-${todayLocal()}.xlsx`), 'figures du matin');
      await press(driver, '#journal-xlsx');
      const journal = await readWorkbook(downloadDir);
      assert.match(journal.file, new RegExp(`journal-caisse-${todayLocal()}\\.xlsx$`));
      const payments = journal.book.getWorksheet('Paiements');
      assertSheetShape(payments);
      assert.equal(payments.rowCount, 3);
      const amountColumn = headerOf(payments).indexOf('Montant (FC)') + 1;
      const amounts = [2, 3].map((r) => payments.getRow(r).getCell(amountColumn));
      assert.deepEqual(amounts.map((c) => c.value).sort(), [1000, 2500.5]);
      amounts.forEach((c) => assert.match(c.numFmt, /"FC"/));
      assert.ok(payments.getRow(2).getCell(1).value instanceof Date, 'the time is a date cell');
      const spent = journal.book.getWorksheet('Dépenses');
      const motif = spent.getRow(2).getCell(headerOf(spent).indexOf('Motif') + 1);
      assert.equal(motif.type, ExcelJS.ValueType.String);
      assert.equal(motif.value, '=SOMME(A1:A2)');
      const totals = journal.book.getWorksheet('Totaux');
      assert.deepEqual(totals.getRow(2).values.slice(1), ['FC', 2, 3500.5, 1, 1500, 2000.5]);

      // Social cases: "Exporter Excel" gives a real workbook, the CSV stays one click away.
      await go(driver, '/eleves/cas-sociaux', '#cases-list');
      clear(downloadDir);
      await press(driver, '#cases-xlsx');
      const cases = await readWorkbook(downloadDir);
      assert.match(cases.file, /cas-sociaux-\d{4}-\d{2}-\d{2}\.xlsx$/);
      const casesSheet = cases.book.getWorksheet('Cas sociaux');
      assertSheetShape(casesSheet);
      assert.equal(headerOf(casesSheet)[0], 'Élève');
      assert.ok(casesSheet.rowCount > 1);
      assert.equal(await countOf(driver, '#cases-csv'), 1);
    } finally {
      await app.quit();
    }
  });

// A button of a screen's header, which the sticky top bar may cover once the page scrolled.
async function press(driver, css) {
  await waitFor(driver, css);
  await driver.executeScript('document.querySelector(arguments[0]).click()', css);
}

async function typeInto(driver, css, text) {
  const input = await waitFor(driver, css);
  await input.clear();
  await input.sendKeys(text);
}

async function chooseByText(driver, css, prefix) {
  await driver.executeScript(function (selector, start) {
    const select = document.querySelector(selector);
    const option = [...select.options].find((o) => o.textContent.startsWith(start));
    select.value = option.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, css, prefix);
}

// A date as a French user types it, day first.
async function typeDate(driver, css, text) {
  const input = await waitFor(driver, css);
  await input.sendKeys(text);
  await driver.executeScript('document.activeElement.blur()');
}
