// A student's identity card, school path and the social cases on the real application: the card
// exported as a PNG at twice its on-screen size whose QR code reads back as the student's code,
// the card printed alone on its 86 × 54 mm paper, the school path printed on A4, the social
// cases CSV read back from the download folder, and a social case made, changed and ended from
// the student form.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  By, acceptAlert, audit, chooseValue, chooseYear, finishWizard, go, hashOf, newProfile, setOnline,
  signIn, startApp, startSchoolServer, textOf, typeInto, waitFor, waitForNone, countOf,
  screenshotOf,
} from './harness.mjs';

const password = 'orp-demo-2025';
const MM_PER_PT = 25.4 / 72;
let server;

before(async () => { server = await startSchoolServer(); });
after(async () => { await server?.stop(); });

function filesIn(dir, ext) {
  return readdirSync(dir).filter((f) => f.endsWith(ext)).sort();
}

async function waitForFile(dir, ext, check = () => true, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    for (const f of filesIn(dir, ext)) {
      try { if (check(join(dir, f))) return join(dir, f); } catch { /* still being written */ }
    }
    await sleep(200);
  }
  throw new Error(`no ${ext} file in ${dir}`);
}

function clear(dir) {
  for (const f of readdirSync(dir)) rmSync(join(dir, f), { force: true });
}

function pageSizeMm(pdf) {
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const m = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  assert.ok(m, info);
  let [width, height] = [Number(m[1]) * MM_PER_PT, Number(m[2]) * MM_PER_PT];
  const rot = info.match(/Page rot:\s+(\d+)/);
  if (rot && (Number(rot[1]) === 90 || Number(rot[1]) === 270)) [width, height] = [height, width];
  return { width, height };
}

// Dialogs have no route of their own: they are photographed here when ORP_SCREENSHOT_DIR is set.
async function screenshot(driver, name, sizes = [[1100, 700], [1440, 900]]) {
  const dir = process.env.ORP_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const { width: wasWidth, height: wasHeight } = await driver.manage().window().getRect();
  for (const [width, height] of sizes) {
    await driver.manage().window().setRect({ width, height });
    await sleep(1500);
    await screenshotOf(driver);
    writeFileSync(join(dir, `${name}-${width}x${height}.png`), await screenshotOf(driver), 'base64');
  }
  // The journey goes on in the window it had.
  await driver.manage().window().setRect({ width: wasWidth, height: wasHeight });
  await sleep(500);
}

// The main window is never narrower than 1100 px: the layout of narrow windows (at most 650 px)
// is photographed in a frame of that width holding a copy of the element and the page's styles.
async function narrowScreenshot(driver, name, css, sizes = [[640, 900], [420, 860]]) {
  const dir = process.env.ORP_SCREENSHOT_DIR;
  if (!dir) return;
  for (const [width, height] of sizes) {
    await driver.executeScript(function (selector, w, h) {
      const styles = Array.from(document.querySelectorAll('link[rel="stylesheet"]'))
        .map((l) => `<link rel="stylesheet" href="${l.href}">`).join('');
      const frame = document.createElement('iframe');
      frame.id = 'narrow-shot';
      frame.title = 'narrow';
      frame.style.cssText = `position:fixed;top:0;left:0;width:${w}px;height:${h}px;z-index:9999;border:0`;
      frame.srcdoc = `<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8">${styles}</head>`
        + `<body>${document.querySelector(selector).outerHTML}</body></html>`;
      document.body.appendChild(frame);
    }, css, width, height);
    await sleep(1500);
    const shot = await screenshotOf(driver, await driver.findElement(By.css('#narrow-shot')));
    writeFileSync(join(dir, `${name}-${width}x${height}.png`), shot, 'base64');
    await driver.executeScript("document.getElementById('narrow-shot').remove()");
  }
}

const readablePdf = (f) => { execFileSync('pdfinfo', [f], { stdio: 'pipe' }); return true; };

test('card PNG and print, school path print, social cases CSV', { timeout: 300000 }, async () => {
  const profile = newProfile();
  const pdfDir = join(profile.dir, 'pdf');
  const downloadDir = join(profile.dir, 'downloads');
  mkdirSync(pdfDir, { recursive: true });
  mkdirSync(downloadDir, { recursive: true });
  const app = await startApp({
    profile, env: { ...server.env, ORP_PRINT_TO_PDF_DIR: pdfDir, ORP_DOWNLOAD_DIR: downloadDir },
  });
  try {
    const { driver } = app;
    await finishWizard(driver);
    await signIn(driver, 'admin@orp-tamuri.test', password);
    await chooseYear(driver, 2);
    await waitFor(driver, '#dashboard', 60000);

    // The card of the first listed student that has a code.
    await go(driver, '/eleves', '#students');
    await waitFor(driver, '#students-table tbody tr', 60000);
    const { id, code } = await driver.executeScript(function () {
      for (const row of document.querySelectorAll('#students-table tbody tr')) {
        const code = row.querySelector('td.orp-mono').textContent.trim();
        const button = row.querySelector('[data-action="students-card"]');
        if (button && code && code !== '—') return { id: button.dataset.argId, code };
      }
      return {};
    });
    assert.ok(id, 'a student with a code and a card action');
    await (await waitFor(driver, `[data-action="students-card"][data-arg-id="${id}"]`)).click();
    await waitFor(driver, '#student-card-dialog [role="dialog"]');
    assert.equal(await (await waitFor(driver, '#student-card-code')).getText(), code);
    await audit(driver, 'student card');
    await screenshot(driver, 'student-card');
    await narrowScreenshot(driver, 'student-card', '#student-card-dialog');

    // A click inside the dialog keeps it; the overlay and Escape close it.
    await (await waitFor(driver, '#student-card')).click();
    await sleep(500);
    assert.ok(await driver.executeScript("return !!document.querySelector('#student-card-dialog')"));
    await driver.executeScript(
      "document.querySelector('.orp-idcard-backdrop').dispatchEvent(new MouseEvent('click', {bubbles: true}))");
    await driver.wait(() => driver.executeScript('return !document.querySelector(arguments[0])', '#student-card-dialog'), 10000);
    await (await waitFor(driver, `[data-action="students-card"][data-arg-id="${id}"]`)).click();
    await waitFor(driver, '#student-card-dialog');

    // PNG at twice the on-screen card, QR reading back as the code.
    const rect = await driver.executeScript(
      "const r = document.querySelector('#student-card-area').getBoundingClientRect(); return {w: r.width, h: r.height};");
    clear(downloadDir);
    await (await waitFor(driver, '#student-card-png')).click();
    const png = await waitForFile(downloadDir, '.png', (f) => readFileSync(f).length > 1000);
    assert.match(png, /carte-[^/]+\.png$/);
    const bytes = readFileSync(png);
    const size = { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
    assert.ok(Math.abs(size.width - 2 * rect.w) <= 2, `PNG width ${size.width} for ${rect.w}`);
    assert.ok(Math.abs(size.height - 2 * rect.h) <= 2, `PNG height ${size.height} for ${rect.h}`);
    assert.equal(execFileSync('zbarimg', ['--raw', '-q', png], { encoding: 'utf8' }).trim(), code);

    // The card alone on its paper.
    clear(pdfDir);
    await (await waitFor(driver, '#student-card-print')).click();
    const cardPdf = await waitForFile(pdfDir, '.pdf', readablePdf);
    const card = pageSizeMm(cardPdf);
    assert.ok(Math.abs(card.width - 86) < 1 && Math.abs(card.height - 54) < 1,
      `card ${card.width} × ${card.height} mm`);
    assert.match(execFileSync('pdfinfo', [cardPdf], { encoding: 'utf8' }), /Pages:\s+1\n/);
    // The whole card fits its paper: the last items of each column are printed.
    const cardText = execFileSync('pdftotext', [cardPdf, '-'], { encoding: 'utf8' });
    for (const item of ['ADRESSE TUTEUR', 'EXPIRATION', 'SIGNATURE']) assert.ok(cardText.includes(item), cardText);
    await driver.executeScript(
      "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    await driver.wait(() => driver.executeScript('return !document.querySelector(arguments[0])', '#student-card-dialog'), 10000);

    // The school path on A4.
    await go(driver, `/eleves/${id}/parcours`, '#path-timeline');
    await audit(driver, 'school path');
    clear(pdfDir);
    await (await waitFor(driver, '#path-print')).click();
    const pathPdf = await waitForFile(pdfDir, '.pdf', readablePdf);
    const a4 = pageSizeMm(pathPdf);
    assert.ok(Math.abs(a4.width - 210) < 1 && Math.abs(a4.height - 297) < 1, `A4 ${a4.width} × ${a4.height}`);
    const text = execFileSync('pdftotext', ['-layout', pathPdf, '-'], { encoding: 'utf8' });
    assert.ok(text.includes('Arbre chronologique') && text.includes(code), text);
    assert.ok(!text.includes('Excel'), 'the action buttons are not printed');
    clear(downloadDir);
    await (await waitFor(driver, '#path-csv')).click();
    const pathCsv = await waitForFile(downloadDir, '.csv');
    assert.match(pathCsv, new RegExp(`parcours-eleve-${id}\\.csv$`));
    assert.ok(readFileSync(pathCsv, 'utf8').startsWith(
      '\uFEFFAnnée scolaire,Classe,Section,Option,Indice,Code,Pourcentage général,Statut\n'));
    await sleep(1500);  // the page drops its download link a second after the download

    // The social cases: the staff searchable select, then the CSV read back.
    await go(driver, '/eleves/cas-sociaux', '#cases-list');
    await audit(driver, 'social cases');
    await (await waitFor(driver, '#cases-personnel-trigger')).click();
    const search = await waitFor(driver, '#cases-personnel-search');
    await search.sendKeys('zzzz-personne');
    await driver.wait(() => driver.executeScript('return !!document.querySelector(arguments[0])', '.orp-sselect-empty'), 10000);
    assert.equal(await (await waitFor(driver, '.orp-sselect-empty')).getText(), 'Aucun élève trouvé');
    await audit(driver, 'social cases staff select');
    await screenshot(driver, 'social-cases-select');
    await driver.executeScript(
      "document.querySelector('.orp-sselect-backdrop').dispatchEvent(new MouseEvent('click', {bubbles: true}))");
    await driver.wait(() => driver.executeScript('return !document.querySelector(arguments[0])', '#cases-personnel-search'), 10000);
    const count = await (await waitFor(driver, '#cases-figure-rows')).getText();
    clear(downloadDir);
    await (await waitFor(driver, '#cases-csv')).click();
    const casesCsv = await waitForFile(downloadDir, '.csv');
    assert.match(casesCsv, /cas-sociaux-\d{4}-\d{2}-\d{2}\.csv$/);
    const lines = readFileSync(casesCsv, 'utf8').split('\n');
    assert.equal(lines[0], '\uFEFFÉlève,Code,Section,Classe,Option,Cas social,Personnel,Fonction,Contraintes,Observation');
    assert.equal(lines.length - 1, Number(count.replace(/\D/g, '')));
    clear(pdfDir);
    await (await waitFor(driver, '#cases-print')).click();
    const listPdf = await waitForFile(pdfDir, '.pdf', readablePdf);
    const landscape = pageSizeMm(listPdf);
    assert.ok(Math.abs(landscape.width - 297) < 1 && Math.abs(landscape.height - 210) < 1,
      `landscape ${landscape.width} × ${landscape.height}`);

    // The card's social case made, changed and ended from the student form, each step read back
    // in the list (offline, so that the list shows the local change and not a later download).
    await setOnline(driver, false);
    const cardOf = `[id^="case-${id}-"]`;
    const hasCard = async () => (await countOf(driver, cardOf)) > 0;
    const listed = async () => Number((await textOf(driver, '#cases-figure-rows')).replace(/\D/g, ''));
    const others = (await listed()) - ((await hasCard()) ? 1 : 0);
    const save = async () => {
      await (await waitFor(driver, '#student-form-submit')).click();
      await driver.wait(async () => (await hashOf(driver)) === '#/eleves', 20000, 'no return to the list');
      return go(driver, '/eleves/cas-sociaux', '#cases-list');
    };

    await go(driver, `/eleves/${id}/modifier`, '#student-form');
    await chooseValue(driver, '#student-cas', '0');  // a case the student may already have ends
    await chooseValue(driver, '#student-cas', '1');
    await (await waitFor(driver, '#student-form-submit')).click();
    assert.equal(await acceptAlert(driver), 'Sélectionnez le type de cas social.');
    const pick = (css) => driver.executeScript(function (sel) {
      const o = Array.from(document.querySelector(sel).options).find((x) => x.value !== '');
      return { value: o.value, label: o.text };
    }, css);
    const type = await pick('#student-social-type');
    await chooseValue(driver, '#student-social-type', type.value);
    const staff = await pick('#student-social-staff');
    await chooseValue(driver, '#student-social-staff', staff.value);
    assert.ok((await textOf(driver, '#student-social-note')).startsWith(type.label));
    await typeInto(driver, '#student-social-notes', 'Suivi par la direction');
    await save();
    const made = await textOf(driver, `#case-${id}-${type.value}`);
    for (const part of [type.label, staff.label, 'Suivi par la direction']) assert.ok(made.includes(part), made);
    assert.equal(await listed(), others + 1);

    await go(driver, `/eleves/${id}/modifier`, '#student-social-type');
    assert.equal(await (await waitFor(driver, '#student-social-staff')).getAttribute('value'), staff.value);
    await chooseValue(driver, '#student-social-staff', '');
    const nom = await (await waitFor(driver, '#student-nom')).getAttribute('value');
    await typeInto(driver, '#student-nom', '');
    await (await waitFor(driver, '#student-form-submit')).click();
    assert.equal(await acceptAlert(driver), 'Nom, postnom, sexe, section et classe sont obligatoires.');
    await typeInto(driver, '#student-nom', nom);
    await typeInto(driver, '#student-social-notes', 'Dossier revu');
    await save();
    const changed = await textOf(driver, `#case-${id}-${type.value}`);
    assert.ok(changed.includes('Aucun personnel') && changed.includes('Dossier revu'), changed);
    assert.ok(!changed.includes(staff.label), 'the removed staff member is no longer named');

    await go(driver, `/eleves/${id}/modifier`, '#student-social-type');
    await chooseValue(driver, '#student-cas', '0');
    await waitForNone(driver, '#student-social-type');
    await save();
    assert.ok(!(await hasCard()), 'the ended case is no longer listed');
    assert.equal(await listed(), others);
    if (others === 0) assert.equal(await textOf(driver, '#cases-empty strong'), 'Aucun cas social actif pour cette année.');
  } finally {
    await app.quit();
    profile.remove();
  }
});
