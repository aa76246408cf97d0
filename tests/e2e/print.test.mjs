// Printing and PNG export through the host: each paper kind printed to a PDF of its size holding
// the document's text and no print button, a QR code that reads back, one job at a time with the
// latest request winning, the PNG of an element drawn at twice its size, and a CSV download.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { buildDir, invokeHost, newProfile, startApp, waitFor } from './harness.mjs';

const profile = newProfile();
const pdfDir = join(profile.dir, 'pdf');
const downloadDir = join(profile.dir, 'downloads');
mkdirSync(pdfDir, { recursive: true });
mkdirSync(downloadDir, { recursive: true });
after(() => profile.remove());

const MM_PER_PT = 25.4 / 72;

function pdfFiles() {
  return readdirSync(pdfDir).filter((f) => f.endsWith('.pdf')).sort();
}

function clearPdfs() {
  for (const f of readdirSync(pdfDir)) rmSync(join(pdfDir, f), { force: true });
}

// Waits until exactly `count` PDFs exist and each one reads completely.
async function waitForPdfs(count, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const files = pdfFiles();
    if (files.length >= count) {
      try {
        files.forEach((f) => execFileSync('pdfinfo', [join(pdfDir, f)], { stdio: 'pipe' }));
        return files.map((f) => join(pdfDir, f));
      } catch { /* still being written */ }
    }
    await sleep(200);
  }
  throw new Error(`expected ${count} PDF(s), found ${pdfFiles().length}`);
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

function pdfText(pdf) {
  return execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
}

function decodeQr(pdf) {
  const prefix = join(profile.dir, 'qr');
  execFileSync('pdftoppm', ['-r', '300', '-png', '-singlefile', pdf, prefix]);
  return execFileSync('zbarimg', ['--raw', '-q', `${prefix}.png`], { encoding: 'utf8' }).trim();
}

const expectedSize = {
  'A4': { width: 210, height: 297 },
  'A4-landscape': { width: 297, height: 210 },
  '72mm': { width: 72, roll: true },
  '58mm': { width: 58, roll: true },
  'card': { width: 86, height: 54 },
};

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test('print each paper kind to PDF, one job at a time, and export an element as PNG',
  { timeout: 240000 }, async (t) => {
    const { documents: samples, csvEffect } =
      JSON.parse(execFileSync(join(buildDir, 'print-samples'), { encoding: 'utf8' }));
    const app = await startApp({ profile, env: { ORP_PRINT_TO_PDF_DIR: pdfDir, ORP_DOWNLOAD_DIR: downloadDir } });
    try {
      const { driver } = app;
      await waitFor(driver, '#wizard');

      for (const sample of samples) {
        clearPdfs();
        assert.deepEqual(await invokeHost(driver, 'print_document', { html: sample.html, paper: sample.paper }),
          { ok: true, value: null });
        const [pdf] = await waitForPdfs(1);
        const size = pageSizeMm(pdf);
        const want = expectedSize[sample.paper];
        assert.ok(Math.abs(size.width - want.width) < 1, `${sample.paper} width ${size.width} mm`);
        // A roll page is as long as its document, not a whole A4 length.
        if (want.roll) {
          assert.ok(size.height > 39 && size.height < 297, `${sample.paper} height ${size.height} mm`);
          assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /Pages:\s+1\n/);
        }
        if (want.height) assert.ok(Math.abs(size.height - want.height) < 1, `${sample.paper} height ${size.height} mm`);
        const text = pdfText(pdf);
        assert.ok(text.includes(sample.text), `${sample.paper}: "${sample.text}" missing from ${text}`);
        if (sample.last) assert.ok(text.includes(sample.last), `${sample.paper}: "${sample.last}" missing`);
        assert.ok(!text.includes(sample.hidden), `${sample.paper}: the print button was printed`);
        if (sample.qr) assert.equal(decodeQr(pdf), sample.qr);
        t.diagnostic(`${sample.paper}: ${size.width.toFixed(1)} × ${size.height.toFixed(1)} mm`);
      }

      // Two requests in a row: the second replaces the first, which never prints; an empty
      // document prints nothing.
      clearPdfs();
      const answers = await driver.executeAsyncScript(function (done) {
        const doc = (text) => '<!DOCTYPE html><html><body><p>' + text + '</p></body></html>';
        Promise.all([
          window.orp.invokeHost('print_document', { html: doc('Premier document'), paper: 'A4' }),
          window.orp.invokeHost('print_document', { html: doc('Second document'), paper: 'A4' }),
          window.orp.invokeHost('print_document', { html: '  \n ', paper: 'A4' }),
        ]).then(() => done('ok'), (err) => done(String(err)));
      });
      assert.equal(answers, 'ok');
      const [only] = await waitForPdfs(1);
      await sleep(2000);
      assert.equal(pdfFiles().length, 1);
      const text = pdfText(only);
      assert.ok(text.includes('Second document'), text);
      assert.ok(!text.includes('Premier document'), text);

      // PNG of an on-screen element, at twice its CSS size, without its print button.
      await driver.executeScript(function () {
        const card = document.createElement('div');
        card.id = 'png-probe';
        card.style.cssText = 'width:150px;height:60px;background:#0ea5e9;color:#fff';
        card.innerHTML = 'Carte <button class="print-button">Imprimer</button>';
        document.body.appendChild(card);
      });
      const exportPng = (selector, name) => driver.executeAsyncScript(function (sel, file, done) {
        window.orp.exportPng(sel, file).then(() => done({ ok: true }),
          (err) => done({ ok: false, error: String(err && err.message ? err.message : err) }));
      }, selector, name);
      assert.deepEqual(await exportPng('#png-probe', 'carte-Kasongo'), { ok: true });
      const png = join(downloadDir, 'carte-Kasongo.png');
      assert.ok(existsSync(png));
      assert.deepEqual(pngSize(png), { width: 300, height: 120 });

      assert.deepEqual(await exportPng('#absent', 'vide'), { ok: false, error: 'Export PNG impossible.' });
      const empty = await invokeHost(driver, 'export_png', { html: '<div></div>', name: 'vide', width: 0, height: 0 });
      assert.deepEqual(empty, { ok: false, error: 'Export PNG impossible.' });
      assert.deepEqual(readdirSync(downloadDir), ['carte-Kasongo.png']);

      // A CSV download effect, as a screen returns it, reaches the disk byte for byte.
      await driver.executeScript(function (effect) { window.orp.runEffect(effect); }, csvEffect);
      const csv = join(downloadDir, 'cas-sociaux-2025-03-03.csv');
      await driver.wait(async () => existsSync(csv) && readFileSync(csv).length > 0, 15000, 'no CSV file');
      await sleep(300);
      assert.equal(readFileSync(csv, 'utf8'), '\uFEFFÉlève,Classe\n"Mbuyi, Jean",\'=1+1');
    } finally {
      await app.quit();
    }
  });
