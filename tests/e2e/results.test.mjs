// Academic results against the reference school server: a class's ranked table, a student's
// thermal and A4 results and the class coupons printed to PDFs of their paper, the nursery
// table, a period not yet proclaimed, one list request per typed search, and a report card
// shown in its sandboxed frame and printed on A4.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  By, chooseYear, finishWizard, hashOf, newProfile, signIn, startApp, startSchoolServer, waitFor,
  waitForText, countOf, screenshotOf,
} from './harness.mjs';

const controlToken = 'results-e2e-control-token';
const password = 'orp-demo-2025';
const profile = newProfile();
const pdfDir = join(profile.dir, 'pdf');
mkdirSync(pdfDir, { recursive: true });
let server;
before(async () => { server = await startSchoolServer(['--control-token', controlToken]); });
after(async () => { await server?.stop(); profile.remove(); });

const MM_PER_PT = 25.4 / 72;
const pdfFiles = () => readdirSync(pdfDir).filter((f) => f.endsWith('.pdf')).sort();
const clearPdfs = () => readdirSync(pdfDir).forEach((f) => rmSync(join(pdfDir, f), { force: true }));

async function onePdf(ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const files = pdfFiles();
    if (files.length >= 1) {
      try {
        execFileSync('pdfinfo', [join(pdfDir, files[0])], { stdio: 'pipe' });
        return join(pdfDir, files[0]);
      } catch { /* still being written */ }
    }
    await sleep(200);
  }
  throw new Error('no PDF was printed');
}

function pageWidthMm(pdf) {
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const m = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  assert.ok(m, info);
  return { width: Number(m[1]) * MM_PER_PT, height: Number(m[2]) * MM_PER_PT };
}

const pdfText = (pdf) => execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });

async function printed(driver, css, paper) {
  clearPdfs();
  await driver.findElement(By.css(css)).click();
  const pdf = await onePdf();
  const size = pageWidthMm(pdf);
  if (paper === 'A4') {
    assert.ok(Math.abs(size.width - 210) < 1 && Math.abs(size.height - 297) < 1, `A4: ${size.width}×${size.height}`);
  } else {
    assert.ok(Math.abs(size.width - 58) < 1, `58 mm: ${size.width}`);
  }
  return pdfText(pdf);
}

async function requestsTo(path) {
  const url = new URL(server.apiBase);
  const answer = await fetch(`${url.origin}/__control/requests?path=${encodeURIComponent(path)}`,
    { headers: { 'X-Control-Token': controlToken } });
  assert.equal(answer.status, 200);
  return (await answer.json()).queries;
}

// Chooses in a drop-down the option whose label matches, as the user would.
async function choose(driver, css, label) {
  await waitFor(driver, `${css}:not([disabled])`);
  const value = await driver.executeScript(function (sel, wanted) {
    const select = document.querySelector(sel);
    const options = Array.from(select.options).filter((o) => o.value !== '');
    const option = wanted === 'last' ? options[options.length - 1] : options.find((o) =>
      (wanted === null || (wanted instanceof RegExp ? wanted.test(o.text) : o.text === wanted)));
    if (!option) return null;
    select.value = option.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return option.value;
  }, css, label);
  assert.ok(value, `no choice ${label} in ${css}`);
  return value;
}

// The redirect home that follows the year choice may still land after a first navigation.
async function go(driver, route, css) {
  for (let i = 0; i < 10; i++) {
    await driver.executeScript('location.hash = arguments[0]', `#${route}`);
    await sleep(800);
    if (await countOf(driver, css)) return;
  }
  throw new Error(`${route} never showed ${css}`);
}

// With ORP_RESULTS_SHOTS_DIR set, the journey also saves what it shows at two window sizes.
async function shoot(driver, name) {
  const dir = process.env.ORP_RESULTS_SHOTS_DIR;
  if (!dir) return;
  for (const [width, height] of [[1100, 700], [1440, 900]]) {
    await driver.manage().window().setRect({ width, height });
    await sleep(400);
    writeFileSync(join(dir, `${name}-${width}x${height}.png`), await screenshotOf(driver), 'base64');
  }
}

const chooseFirst = (driver, css) => choose(driver, css, null);

async function rows(driver) {
  return driver.executeScript(function () {
    return Array.from(document.querySelectorAll('#resultats-table tbody tr')).map((tr) => ({
      id: tr.dataset.student,
      rank: tr.cells[0].textContent.trim(),
      percent: tr.querySelector('.results-pill') ? parseFloat(tr.querySelector('.results-pill').textContent) : null,
    }));
  });
}

test('results, student forms, coupons, search pause and report card', { timeout: 300000 }, async () => {
  const app = await startApp({ profile, env: { ...server.env, ORP_PRINT_TO_PDF_DIR: pdfDir } });
  try {
    const { driver } = app;
    await finishWizard(driver);
    await signIn(driver, 'admin@orp-tamuri.test', password);
    await chooseYear(driver, 2);
    await driver.wait(async () => (await hashOf(driver)) === '#/home', 20000);

    await go(driver, '/resultats', '#resultats-screen');
    await waitForText(driver, '#resultats-empty', (t) => t.startsWith('Sélectionnez une section'));

    // A class of the primary section: the ranked table in the server's merit order.
    await choose(driver, '#resultats-section', 'Primaire');
    await chooseFirst(driver, '#resultats-classe');
    await waitFor(driver, '#resultats-table tbody tr', 20000);
    const ranked = await rows(driver);
    assert.ok(ranked.length > 1);
    assert.match(ranked[0].rank, /^1er$/);
    assert.match(ranked[1].rank, /^\d+ème$/);
    for (let i = 1; i < ranked.length; i++)
      if (ranked[i].percent !== null) assert.ok(ranked[i - 1].percent >= ranked[i].percent, JSON.stringify(ranked));
    assert.equal(await driver.findElement(By.css('#resultats-coupons')).getAttribute('disabled'), null);
    await shoot(driver, 'resultats-table');

    // The first student's result: the thermal slip on 58 mm, the A4 page on A4.
    await driver.findElement(By.css('#resultats-table tbody tr [data-action="resultats-open"]')).click();
    const name = await waitForText(driver, '#resultats-detail-name', (t) => t.length > 0);
    await waitForText(driver, '#detail-rang', (t) => t.includes('1er'));
    await driver.findElement(By.css('#resultats-tab-thermal')).click();
    await waitFor(driver, '#printable-receipt');
    await shoot(driver, 'resultats-thermal');
    const thermal = await printed(driver, '#resultats-print-thermal', '58mm');
    assert.ok(thermal.includes('RÉSULTAT DE PROCLAMATION'), thermal);
    assert.ok(thermal.replace(/\s+/g, ' ').includes(name.slice(0, 20)), thermal);
    await driver.findElement(By.css('#resultats-tab-a4')).click();
    await waitFor(driver, '#printable-a4-result');
    const a4 = await printed(driver, '#resultats-print-a4', 'A4');
    assert.ok(a4.replace(/\s+/g, ' ').includes(name), a4);
    assert.match(a4, /NOTE OBTENU|Note Obtenu/i);
    assert.match(a4, /\d+(,\d\d)?\s+\d+/);
    await driver.findElement(By.css('#resultats-close')).click();

    // The class coupons on the thermal sheet.
    await waitFor(driver, '#resultats-coupons:not([disabled])');
    const coupons = await printed(driver, '#resultats-coupons', '58mm');
    assert.ok(coupons.trim().length > 0);

    // Typing a search: one request after the pause, not one per key.
    const before = (await requestsTo('/api/desktop/documents/resultats')).length;
    const search = await driver.findElement(By.css('#resultats-search'));
    const typed = name.split(' ')[0].slice(0, 4).toLowerCase();
    await search.sendKeys(typed);
    await sleep(1500);
    const searches = (await requestsTo('/api/desktop/documents/resultats')).slice(before);
    assert.equal(searches.length, 1, JSON.stringify(searches));
    assert.ok(searches[0].includes(`search=${typed}`), searches[0]);
    await waitForText(driver, '#resultats-count', (t) => t.includes(`pour "${typed}"`));
    await search.clear();
    await driver.executeScript(function () {
      document.querySelector('#resultats-search').dispatchEvent(new Event('input', { bubbles: true }));
    });

    // A period not yet proclaimed.
    // The last period of the current year is not proclaimed yet.
    await choose(driver, '#resultats-periode', 'last');
    await waitForText(driver, '#resultats-message', (t) => t.includes("n'est pas encore proclamée"));

    // A nursery class: terms, no period field, qualification and colour columns, "Max (/48)".
    await choose(driver, '#resultats-section', 'Maternelle');
    await chooseFirst(driver, '#resultats-classe');
    await waitFor(driver, '#resultats-table tbody tr', 20000);
    const heads = await driver.executeScript(
      'return Array.from(document.querySelectorAll("#resultats-table th")).map((th) => th.textContent)');
    assert.ok(heads.includes('Max (/48)') && heads.includes('Qualification') && heads.includes('Couleur'), heads.join());
    assert.equal(await countOf(driver, '#resultats-periode'), 0);
    await waitForText(driver, 'label:has(#resultats-semestre) span', (t) => t === 'Trimestre');

    // Report card: choose a student, the card arrives in a sandboxed frame, printed on A4.
    await go(driver, '/bulletins', '#bulletin-empty');
    assert.equal(await driver.findElement(By.css('#bulletin-print')).getAttribute('disabled'), 'true');
    await choose(driver, '#bulletin-section', 'Primaire');
    await chooseFirst(driver, '#bulletin-classe');
    // The student field is the searchable select: open it, take the first student.
    await (await waitFor(driver, '#bulletin-eleve-trigger')).click();
    await (await waitFor(driver, '#bulletin-eleve-list .orp-sselect-option')).click();
    const frame = await waitFor(driver, '#bulletin-frame', 20000);
    await driver.switchTo().frame(frame);
    const cardText = await driver.wait(async () => {
      const text = await driver.executeScript('return document.body ? document.body.innerText : ""');
      return text.trim().length > 0 ? text : null;
    }, 15000, 'the report card frame stayed empty');
    await driver.switchTo().defaultContent();
    assert.ok(cardText.length > 20, cardText);
    await shoot(driver, 'bulletin-card');
    assert.equal(await frame.getAttribute('sandbox'), '');
    await waitFor(driver, '#bulletin-print:not([disabled])');
    const card = await printed(driver, '#bulletin-print', 'A4');
    assert.ok(card.trim().length > 0);

    // Clearing the student returns to the empty state.
    await (await waitFor(driver, '#bulletin-eleve-clear')).click();
    await waitFor(driver, '#bulletin-empty');
  } finally {
    await app.quit();
  }
});
