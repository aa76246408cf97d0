// Without a Secret Service the sign-in lasts one run: the sign-in screen and the top bar say so,
// and after a restart the local data opens but the server is only called after a new sign-in,
// which goes back to the same year.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  audit, chooseYear, finishWizard, hashOf, newProfile, signIn, startApp, startSchoolServer, waitFor,
  waitForText,
} from './harness.mjs';

const password = 'orp-demo-2025';
const message = 'Le trousseau de clés du système n’est pas disponible : vous devrez vous '
  + 'reconnecter à chaque démarrage.';
let server;
before(async () => { server = await startSchoolServer(); });
after(async () => { await server?.stop(); });

test('no keyring: said once, restart keeps the data, the year download asks for a new sign-in',
  { timeout: 300000 }, async () => {
    const profile = newProfile();
    // A bus address that cannot answer: the application sees no Secret Service at all.
    const env = { ...server.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/orp-e2e-bus' };
    let app = await startApp({ profile, env });
    try {
      const { driver } = app;
      await finishWizard(driver);
      await waitForText(driver, '#login-keyring', (t) => t === message);
      await audit(driver, 'sign-in with the keyring notice');
      await signIn(driver, 'admin@orp-tamuri.test', password);
      await chooseYear(driver, 2);
      await waitFor(driver, '#dashboard-school', 60000);
      await waitForText(driver, '#keyring-notice', (t) => t === message);
      const notices = await driver.executeScript(
        'return document.body.textContent.split(arguments[0]).length - 1', message);
      assert.equal(notices, 1);
      await audit(driver, 'home with the keyring notice');
    } finally {
      await app.quit();
    }

    app = await startApp({ profile, env });
    try {
      const { driver } = app;
      // The session comes back without its token: the local data is there.
      await waitForText(driver, '#dashboard-school', (t) => t === 'Complexe Scolaire Mont Amba', 60000);
      await waitForText(driver, '#keyring-notice', (t) => t === message);
      // Downloading the year needs the server: the sign-in comes first.
      await (await waitFor(driver, '#change-year')).click();
      await chooseYear(driver, 2);
      await waitFor(driver, '#login-form', 20000);
      assert.equal(await hashOf(driver), '#/login');
      await signIn(driver, 'admin@orp-tamuri.test', password);
      // Same user and school: back to the year that was chosen, with its data.
      await waitForText(driver, '#dashboard-school', (t) => t === 'Complexe Scolaire Mont Amba', 60000);
      assert.equal(await hashOf(driver), '#/home');
    } finally {
      await app.quit();
      profile.remove();
    }
  });
