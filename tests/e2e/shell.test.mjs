// Sign-in, year choice, home, connectivity, restart and access rules on the real application
// against the reference school server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  By, Key, audit, chooseYear, finishWizard, hashOf, newProfile, setOnline, signIn, startApp,
  startSchoolServer, waitFor, waitForText, waitForNone, countOf,
} from './harness.mjs';

const password = 'orp-demo-2025';
let server;
before(async () => { server = await startSchoolServer(); });
after(async () => { await server?.stop(); });

test('a cashier’s day begins: wizard, sign-in failures, year, home, offline and back, restart',
  { timeout: 300000 }, async () => {
    const profile = newProfile();
    let app = await startApp({ profile, env: server.env });
    try {
      const { driver } = app;
      await finishWizard(driver);

      await signIn(driver, 'admin@orp-tamuri.test', 'mauvais-mot-de-passe');
      // The server's own sentence reaches the user unchanged.
      await waitForText(driver, '#login-error', (t) => t === 'Identifiant ou mot de passe incorrect.');

      await setOnline(driver, false);
      await signIn(driver, 'admin@orp-tamuri.test', password);
      await waitForText(driver, '#login-error',
        (t) => t === 'Internet est obligatoire pour la première connexion Desktop.');
      await setOnline(driver, true);

      await signIn(driver, 'admin@orp-tamuri.test', password);
      await waitFor(driver, '#year-card', 30000);
      await audit(driver, 'year selection');

      // Typing filters the list through the core; the re-render keeps focus and caret.
      const search = await driver.findElement(By.css('#year-search'));
      await search.click();
      await search.sendKeys('2025');
      await driver.executeScript('document.getElementById("year-search").setSelectionRange(2, 2)');
      await search.sendKeys(Key.DELETE);
      await waitForNone(driver, '#year-option-2');
      const caret = await driver.executeScript(
        'const i = document.getElementById("year-search"); return [document.activeElement === i, i.selectionStart, i.value];');
      assert.deepEqual(caret, [true, 2, '205']);
      await search.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
      await chooseYear(driver, 2);

      await waitForText(driver, '#dashboard-school', (t) => t === 'Complexe Scolaire Mont Amba', 60000);
      await audit(driver, 'home');
      assert.equal(await hashOf(driver), '#/home');
      await waitForText(driver, '#status-line', (t) => t.startsWith('🟢 En ligne'));
      await setOnline(driver, false);
      await waitForText(driver, '#status-line', (t) => t.startsWith('🔴 Hors ligne'));
      await setOnline(driver, true);
      await waitForText(driver, '#status-line', (t) => t.startsWith('🟢 En ligne'));
    } finally {
      await app.quit();
    }

    app = await startApp({ profile, env: server.env });
    try {
      await waitForText(app.driver, '#dashboard-school', (t) => t === 'Complexe Scolaire Mont Amba', 30000);
      assert.equal(await countOf(app.driver, '#wizard'), 0);
    } finally {
      await app.quit();
      profile.remove();
    }
  });

test('a section head sees only the menu the permissions allow', { timeout: 300000 }, async () => {
  const profile = newProfile();
  const app = await startApp({ profile, env: server.env });
  try {
    const { driver } = app;
    await finishWizard(driver);
    await signIn(driver, 'chef.humanites@orp-tamuri.test', password);
    await chooseYear(driver, 2);
    await waitFor(driver, '#dashboard', 60000);
    const links = await driver.findElements(By.css('#sidebar a[href="#/depenses"], #sidebar a[href="#/paiements"]'));
    assert.equal(links.length, 0);
    assert.ok((await countOf(driver, '#sidebar a[href="#/eleves"]')) > 0);
    await driver.executeScript('location.hash = "#/depenses"');
    await driver.wait(async () => (await hashOf(driver)) === '#/home', 15000);
  } finally {
    await app.quit();
    profile.remove();
  }
});
