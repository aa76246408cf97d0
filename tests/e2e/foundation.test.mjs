// The application starts, shows pages from the core and keeps the first-run marker.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { audit, finishWizard, invokeHost, newProfile, startApp, waitFor } from './harness.mjs';

const profile = newProfile();
after(() => profile.remove());

test('first start: window, page origin, wizard, host commands, restart', { timeout: 180000 }, async (t) => {
  const started = Date.now();
  let app = await startApp({ profile });
  try {
    const { driver } = app;
    await waitFor(driver, '#wizard');
    await audit(driver, 'wizard');
    t.diagnostic(`start to first screen: ${Date.now() - started} ms (driver start included)`);
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, 1440);
    assert.equal(rect.height, 900);
    assert.match(await driver.getCurrentUrl(), /^orp:\/\/app\//);
    assert.deepEqual(await invokeHost(driver, 'is_first_install'), { ok: true, value: true });
    assert.deepEqual(await invokeHost(driver, 'app_version'), { ok: true, value: '1.0.6' });

    const missing = await invokeHost(driver, 'open_external_url', {});
    assert.equal(missing.ok, false);
    assert.match(missing.error, /url/);
    const file = await invokeHost(driver, 'open_external_url', { url: 'file:///etc/passwd' });
    assert.equal(file.ok, false);
    const unknown = await invokeHost(driver, 'rm_rf', {});
    assert.equal(unknown.ok, false);

    await finishWizard(driver);
    await waitFor(driver, '#login-form');
    await audit(driver, 'sign-in');
    assert.deepEqual(await invokeHost(driver, 'is_first_install'), { ok: true, value: false });
  } finally {
    await app.quit();
  }

  app = await startApp({ profile });
  try {
    await waitFor(app.driver, '#login-form');
    assert.deepEqual(await invokeHost(app.driver, 'is_first_install'), { ok: true, value: false });
  } finally {
    await app.quit();
  }
});
