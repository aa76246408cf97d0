// Students on the real application against the reference school server: enrolment offline with
// a picture from WebKit's mock camera, the manual sync that brings the server's id, a double
// click that must not enrol twice, then edit and delete round trips. Screenshots of each student
// screen go to ORP_SCREENSHOT_DIR when it is set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { deflateSync } from 'node:zlib';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  By, acceptAlert, audit, chooseValue, chooseYear, finishWizard, go, hashOf, newProfile, setOnline,
  signIn, startApp, startSchoolServer, typeInto, waitFor, waitForText, countOf,
  screenshotOf,
} from './harness.mjs';

const password = 'orp-demo-2025';
const controlToken = 'students-journey-control-token';
let server;

before(async () => { server = await startSchoolServer(['--control-token', controlToken]); });
after(async () => { await server?.stop(); });

async function control(method, path, body) {
  const response = await fetch(server.apiBase.replace(/\/api$/, '') + path, {
    method,
    headers: { 'X-Control-Token': controlToken, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, await response.clone().text());
  return response.json();
}

async function serverStudents(query = '') {
  return control('GET', `/__control/records?list=students${query}`);
}

async function eventually(check, ms = 30000, what = 'condition') {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(200);
  }
  throw new Error(`${what} never held`);
}

// `css` names the element to bring into view; the top of the page otherwise.
async function screenshot(driver, name, css) {
  const dir = process.env.ORP_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  for (const [width, height] of [[1100, 700], [1440, 900]]) {
    await driver.manage().window().setRect({ width, height });
    // The window repaints some time after a resize; the first capture may hold the old frame.
    await sleep(1500);
    await driver.executeScript(function (selector) {
      const el = selector && document.querySelector(selector);
      if (el) el.scrollIntoView({ block: 'center' });
      else window.scrollTo(0, 0);
    }, css || '');
    await screenshotOf(driver);
    await sleep(300);
    writeFileSync(join(dir, `${name}-${width}x${height}.png`), await screenshotOf(driver), 'base64');
  }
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
  header[8] = 8; header[9] = 2;  // 8-bit RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([14, 165, 233], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

async function photoOnForm(driver) {
  return driver.executeAsyncScript(function (done) {
    const img = document.getElementById('student-photo-image');
    if (!img) { done(null); return; }
    const report = () => done({ src: img.src.slice(0, 23), width: img.naturalWidth });
    if (img.complete) report(); else img.onload = report;
  });
}

test('enrol offline with a webcam picture, sync by hand, edit and delete', { timeout: 600000 }, async () => {
  const profile = newProfile();
  const app = await startApp({ profile, env: { ...server.env, ORP_MOCK_CAPTURE_DEVICES: '1' } });
  try {
    const { driver } = app;
    await finishWizard(driver);
    await signIn(driver, 'admin@orp-tamuri.test', password);
    await chooseYear(driver, 2);
    await waitFor(driver, '#dashboard', 60000);
    const before = (await serverStudents()).count;

    await go(driver, '/eleves', '#students');
    await audit(driver, 'student list');
    await screenshot(driver, 'student-list');
    // Filters: a search narrows the list; the page bar follows.
    assert.ok((await countOf(driver, '#students-pagination')) > 0);
    await setOnline(driver, false);

    await go(driver, '/eleves/nouveau', '#student-form');
    await waitForText(driver, '#student-form-mode', (t) => t === 'Nouveau dossier');
    // Validation stops the save with a blocking alert; the form keeps its values.
    await driver.findElement(By.css('#student-form-submit')).click();
    assert.equal(await acceptAlert(driver), 'Nom, postnom, sexe, section et classe sont obligatoires.');
    await typeInto(driver, '#student-nom', 'KAPINGA');
    await typeInto(driver, '#student-postnom', 'MWAMBA');
    await typeInto(driver, '#student-prenom', 'Webcam');
    await chooseValue(driver, '#student-sexe', 'F');
    await chooseValue(driver, '#student-section', '2');
    const classValue = await driver.executeScript(
      'const o = document.querySelector("#student-classe option:not([value=\\"\\"])"); return o && o.value;');
    await chooseValue(driver, '#student-classe', classValue);
    // Choosing an existing guardian copies it into the guardian fields, and the choice shows its
    // first entry again: the options stay, only the selection follows the answer.
    const guardian = await driver.executeScript(
      'const o = document.querySelector("#student-guardian-pick option:not([value=\\"\\"])"); return o && o.value;');
    const guardianOption = await driver.executeScript(
      'const s = document.getElementById("student-guardian-pick"); s.options[1].orpKept = true; return s.options.length;');
    await (await waitFor(driver, `#student-guardian-pick option[value="${guardian}"]`)).click();
    await driver.wait(() => driver.executeScript(
      'return document.getElementById("student-tuteur_telephone").value === arguments[0] && ' +
      'document.getElementById("student-guardian-pick").value === "";', guardian), 10000,
    'the guardian was not copied, or its choice did not go back to the first entry');
    assert.deepEqual(await driver.executeScript(
      'const s = document.getElementById("student-guardian-pick"); return [s.options.length, !!s.options[1].orpKept];'),
    [guardianOption, true]);

    // The camera opens only on request; capture closes it and sets a bounded JPEG.
    assert.equal(await countOf(driver, '#student-camera-video'), 0);
    await (await waitFor(driver, '#student-camera-open')).click();
    await waitFor(driver, '#student-camera-video');
    await driver.findElement(By.css('#student-camera-close')).click();
    await waitFor(driver, '#student-camera-open');
    assert.equal(await countOf(driver, 'video'), 0);
    await driver.findElement(By.css('#student-camera-open')).click();
    await waitFor(driver, '#student-camera-video');
    await driver.wait(() => driver.executeScript(
      'const v = document.getElementById("student-camera-video"); return !!v && v.readyState >= 2 && v.videoWidth > 0;'), 20000,
    'the mock camera never played');
    await screenshot(driver, 'student-form-camera', '#student-camera-stage');
    await driver.findElement(By.css('#student-camera-capture')).click();
    await waitFor(driver, '#student-photo-image');
    const photo = await photoOnForm(driver);
    assert.equal(photo.src, 'data:image/jpeg;base64,');
    assert.ok(photo.width > 0 && photo.width <= 640, `photo width ${photo.width}`);
    assert.equal(await countOf(driver, '#student-camera-video'), 0);
    const tracksLive = await driver.executeScript(
      'return document.querySelectorAll("video").length');
    assert.equal(tracksLive, 0);
    await audit(driver, 'student form');
    await screenshot(driver, 'student-form');

    // A double click on "Enregistrer" enrols once.
    await driver.executeScript(
      'const b = document.getElementById("student-form-submit"); b.click(); b.click();');
    await driver.wait(async () => (await hashOf(driver)) === '#/eleves', 20000);
    await waitForText(driver, '#status-line', (t) => t.includes('Hors ligne') && t.includes('1 modification'));
    await typeInto(driver, '#students-search', 'kapinga mwamba');
    await waitForText(driver, '#students-count', (t) => t === '1 dossier(s) trouvé(s).');
    const rowId = await (await waitFor(driver, '#students-table tbody tr')).getAttribute('id');
    const uuid = rowId.replace('student-row-', '');
    const localCode = await driver.findElement(By.css(`#${rowId} td.orp-mono`)).getText();
    assert.match(localCode, /^LOC-\d{6}$/);

    // The edit form opened on the student still waiting to be sent stays on it through the sync
    // that gives it the server's id: the change typed before is saved on that one student.
    const editHref = await driver.findElement(By.css(`#student-edit-${uuid}`)).getAttribute('href');
    const localId = editHref.match(/eleves\/(\d+)\/modifier/)[1];
    await go(driver, `/eleves/${localId}/modifier`, '#student-form');
    await waitForText(driver, '#student-form-mode', (t) => t === 'Modification');
    await typeInto(driver, '#student-prenom', 'Suivie');

    // Back online: the automatic runs meet a refused push until the fault is lifted; then the
    // manual sync succeeds.
    await control('POST', '/__control/fault', { path: '/desktop/sync/push', status: 503, body: '{"message":"Maintenance"}', content_type: 'application/json', times: 1000 });
    await setOnline(driver, true);
    await driver.wait(async () => (await control('GET', '/__control/faults')).faults.some((f) => f.remaining < 1000),
      30000, 'the automatic run never reached the push');
    await driver.wait(async () => !(await driver.executeScript(
      'const b = document.getElementById("sync-button"); return !b || b.classList.contains("running");')), 30000);
    await control('POST', '/__control/reset');
    await (await waitFor(driver, '#sync-button')).click();
    await waitFor(driver, '#sync-window', 10000);
    const closedAt = await driver.executeAsyncScript(function (done) {
      const start = Date.now();
      const timer = setInterval(() => {
        if (!document.getElementById('sync-window')) { clearInterval(timer); done(Date.now() - start); }
        if (Date.now() - start > 60000) { clearInterval(timer); done(-1); }
      }, 20);
    });
    assert.ok(closedAt >= 0, 'the sync window stayed open');
    await waitForText(driver, '#status-line', (t) => t.startsWith('🟢'));

    const stored = await eventually(async () => {
      const answer = await serverStudents(`&uuid=${uuid}`);
      return answer.record ? answer : null;
    }, 30000, 'the enrolled student on the server');
    assert.equal(stored.count, before + 1, 'exactly one student was created');
    const serverId = stored.record.id;
    assert.ok(serverId < 1e12);
    await driver.wait(async () => (await hashOf(driver)) === `#/eleves/${serverId}/modifier`, 30000,
      'the open form did not follow the student to its server id');
    assert.equal(await driver.findElement(By.css('#student-prenom')).getAttribute('value'), 'Suivie');
    await driver.findElement(By.css('#student-form-submit')).click();
    await driver.wait(async () => (await hashOf(driver)) === '#/eleves', 20000);
    await eventually(async () => (await serverStudents(`&id=${serverId}`)).record?.prenom === 'Suivie',
      30000, 'the edit made across the sync on the server');
    assert.equal((await serverStudents()).count, before + 1, 'the edit enrolled no second student');
    await typeInto(driver, '#students-search', 'kapinga mwamba');
    await waitForText(driver, '#students-count', (t) => t === '1 dossier(s) trouvé(s).');
    await waitFor(driver, `#student-edit-${uuid}[href="#/eleves/${serverId}/modifier"]`, 30000);
    const serverCode = await driver.findElement(By.css(`#student-row-${uuid} td.orp-mono`)).getText();
    assert.equal(serverCode, stored.record.code);

    // Dossier of the synced student.
    await go(driver, `/eleves/${serverId}/dossier`, '#dossier-hero');
    await waitForText(driver, '#dossier-name', (t) => t === 'KAPINGA MWAMBA Suivie');
    await waitFor(driver, '#dossier-photo');
    // The photo kept in the record comes from the core by the student's id, not written inline.
    const dossierPhoto = await driver.executeAsyncScript(function (done) {
      const img = document.getElementById('dossier-photo');
      const report = () => done({ src: img.src, width: img.naturalWidth });
      if (img.complete) report(); else img.onload = img.onerror = report;
    });
    assert.match(dossierPhoto.src, new RegExp(`^orp://app/photos/eleves/${serverId}\\?v=`));
    assert.ok(dossierPhoto.width > 0 && dossierPhoto.width <= 640, `photo width ${dossierPhoto.width}`);
    await audit(driver, 'student dossier');
    await screenshot(driver, 'student-dossier');

    // Edit round trip.
    await go(driver, `/eleves/${serverId}/modifier`, '#student-form');
    await waitForText(driver, '#student-form-mode', (t) => t === 'Modification');
    await typeInto(driver, '#student-prenom', 'Modifiée');
    // A photo file: a wide PNG is stored 640 pixels wide as a JPEG; another type is refused.
    const files = mkdtempSync(join(tmpdir(), 'orp-photos-'));
    writeFileSync(join(files, 'large.png'), pngOf(1920, 1080));
    writeFileSync(join(files, 'anim.gif'), Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1'));
    const picker = await driver.findElement(By.css('#student-photo-file'));
    await picker.sendKeys(join(files, 'large.png'));
    await driver.wait(async () => (await photoOnForm(driver))?.width === 640, 20000, 'the file photo was not scaled');
    assert.equal((await photoOnForm(driver)).src, 'data:image/jpeg;base64,');
    await driver.findElement(By.css('#student-photo-file')).sendKeys(join(files, 'anim.gif'));
    assert.equal(await acceptAlert(driver), 'Choisissez une photo au format JPG, PNG ou WEBP.');
    await driver.findElement(By.css('#student-form-submit')).click();
    await driver.wait(async () => (await hashOf(driver)) === '#/eleves', 20000);
    await eventually(async () => (await serverStudents(`&id=${serverId}`)).record?.prenom === 'Modifiée',
      30000, 'the edit on the server');

    // Delete round trip: the confirmation names the student.
    await typeInto(driver, '#students-search', 'kapinga mwamba');
    await waitForText(driver, '#students-count', (t) => t === '1 dossier(s) trouvé(s).');
    await (await waitFor(driver, `#student-delete-${uuid}`)).click();
    const confirm = await driver.switchTo().alert();
    assert.equal(await confirm.getText(), 'Supprimer KAPINGA MWAMBA Modifiée ?');
    await confirm.accept();
    await waitForText(driver, '#students-count', (t) => t === '0 dossier(s) trouvé(s).');
    await waitFor(driver, '#students-empty');
    await eventually(async () => (await serverStudents(`&id=${serverId}`)).record === null,
      30000, 'the deletion on the server');
    assert.equal((await serverStudents()).count, before);

    await go(driver, `/eleves/${serverId}/dossier`, '#dossier-not-found');
  } finally {
    await app.quit();
    profile.remove();
  }
});
