// "Did my payment of this morning reach the school?": a payment the server refuses shows on the
// local changes screen with the server's own sentence, offline as online, and reaches the server
// exactly once after "Synchroniser maintenant".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  By, audit, buildDir, chooseYear, finishWizard, hashOf, newProfile, setOnline, signIn, startApp,
  screenshotOf, startSchoolServer, waitFor, waitForText, waitForNone,
} from './harness.mjs';

const password = 'orp-demo-2025';
const controlToken = `local-changes-${randomUUID()}`;
const refusal = 'Paiement refusé : la caisse de ce jour est déjà clôturée.';
let server;
let root;

before(async () => {
  server = await startSchoolServer(['--control-token', controlToken]);
  root = server.apiBase.replace(/\/api$/, '');
});
after(async () => { await server?.stop(); });

async function control(method, path, body) {
  const response = await fetch(root + path, {
    method,
    headers: { 'X-Control-Token': controlToken, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${method} ${path}`);
  return response.json();
}

function sql(profile, statement) {
  const db = join(profile.env.XDG_CONFIG_HOME, 'com.orptamuri.desktop', 'orp_tamuri.db');
  return execFileSync('sqlite3', [db, statement], { encoding: 'utf8' }).trim();
}

// A cash payment as the catalog store records it, written beside the running application (no
// payment screen exists yet): the same outbox row.
function recordPayment(profile, uuid) {
  const [studentId, studentName] = sql(profile,
    "SELECT json_extract(payload, '$.students[0].id') || '|' || "
    + "json_extract(payload, '$.students[0].nom') FROM catalog WHERE key = 'main'").split('|');
  const payload = JSON.stringify({
    id: 1765790000000, uuid, eleve_id: Number(studentId), eleve: studentName, montant: 25000,
    devise: 'FC', mode: 'especes', frais: 'MINERVAL', reference: 'LOC9000000', agent: 'Caisse',
    statut: 'Payé', date: '2026-12-15T08:30:00.000Z', local: true, year_id: 2, ecole_id: 1,
  });
  const quoted = (text) => `'${text.replaceAll("'", "''")}'`;
  sql(profile, 'INSERT INTO sync_outbox (operation_uuid, entity_type, entity_uuid, action, payload, '
    + 'created_at, sync_status, retry_count, device_id, user_id) VALUES ('
    + [quoted(randomUUID()), "'paiement'", quoted(uuid), "'CREATE'", quoted(payload),
      "'2026-12-15T08:30:00.000Z'", "'pending'", '0', "'e2e'", '3'].join(', ') + ')');
  return { studentName };
}

async function screenshot(driver, name, width, height) {
  await driver.manage().window().setRect({ width, height });
  await driver.sleep(400);
  const dir = join(buildDir, 'e2e-screenshots');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}-${width}x${height}.png`), await screenshotOf(driver), 'base64');
}

test('a refused payment is found, explained and sent once', { timeout: 400000 }, async () => {
  const profile = newProfile();
  const uuid = randomUUID();
  // One run of the application: without a keyring in the test session, a restart would lose
  // the sign-in token.
  const app = await startApp({ profile, env: server.env });
  try {
    const { driver } = app;
    await finishWizard(driver);
    await signIn(driver, 'caisse@orp-tamuri.test', password);
    await chooseYear(driver, 2);
    await waitFor(driver, '#dashboard', 60000);
    await waitForText(driver, '#status-line', (t) => t.startsWith('🟢 En ligne'), 60000);

    const before = (await control('GET', '/__control/records?list=payments')).count;
    await control('POST', '/__control/fault',
      { path: '/desktop/sync/push', mode: 'refuse', entity_type: 'paiement', body: refusal });
    const { studentName } = recordPayment(profile, uuid);
    // The connection comes back: the automatic sync sends the payment and the server refuses it.
    await setOnline(driver, false);
    await setOnline(driver, true);
    await waitForText(driver, '#status-line', (t) => t === `🔴 ${refusal}`, 60000);
    await setOnline(driver, false);
    await waitForText(driver, '#status-line', (t) => t === '🟠 Hors ligne — 1 modifications en attente');
    await (await waitFor(driver, '#status-line')).click();
    await waitFor(driver, '#local-changes-table');
    assert.equal(await hashOf(driver), '#/synchronisation');
    await waitFor(driver, '#local-changes-offline');

    const row = '#local-changes-table tr.orp-change-row';
    await waitForText(driver, `${row} .orp-change-state`, (t) => t === 'Refusée');
    assert.equal(await driver.findElement(By.css(`${row} .orp-change-error`)).getText(), refusal);
    assert.equal(await driver.findElement(By.css(`${row} .orp-change-kind`)).getText(), 'Paiement');
    assert.equal(await driver.findElement(By.css(`${row} .orp-change-what`)).getText(),
      `25\u202f000 FC — ${studentName}`);
    assert.equal(await driver.findElement(By.css(`${row} .orp-change-action`)).getText(), 'Création');
    // Each automatic run at start sends it again: at least one refusal.
    assert.ok(Number(await driver.findElement(By.css(`${row} .orp-change-tries`)).getText()) >= 1);
    await waitForText(driver, '#local-changes-count-failed strong', (t) => t === '1');
    await audit(driver, 'local changes, offline');
    await screenshot(driver, 'local-changes-refused', 1100, 700);
    await screenshot(driver, 'local-changes-refused', 1440, 900);

    // The refused payment stays listed under its own filter, and the menu leads here too.
    await driver.findElement(By.css('#local-changes-count-failed')).click();
    await waitForText(driver, '#local-changes-pager', (t) => t.includes('1 modification'));
    assert.ok(await driver.findElement(By.css('#sidebar a[href="#/synchronisation"]')));

    await control('POST', '/__control/reset', {});
    await setOnline(driver, true);
    await driver.findElement(By.css('#local-changes-count-failed')).click();  // every state again
    await (await waitFor(driver, '#local-changes-sync:not([disabled])')).click();
    await waitForText(driver, `${row} .orp-change-state`, (t) => t === 'Envoyée', 60000);
    await waitForText(driver, '#status-line', (t) => t.startsWith('🟢 En ligne'), 30000);
    await waitForNone(driver, '.orp-sync-modal-overlay', 10000, 'the sync window stays open');
    await audit(driver, 'local changes, sent');
    await screenshot(driver, 'local-changes-sent', 1100, 700);
    await screenshot(driver, 'local-changes-sent', 1440, 900);

    const held = await control('GET', `/__control/records?list=payments&uuid=${uuid}`);
    assert.ok(held.record, 'the server holds the payment');
    assert.equal(held.count, before + 1, 'and holds it once');
  } finally {
    await app.quit();
    profile.remove();
  }
});
