// The application starts, shows pages from the core, keeps the first-run marker, and its page
// protocol re-renders without losing the user's focus or caret.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, invokeHost, newProfile, startApp, waitFor } from './harness.mjs';

const profile = newProfile();
after(() => profile.remove());

test('first start: window, page origin, wizard, host commands, restart', { timeout: 180000 }, async (t) => {
  const started = Date.now();
  let app = await startApp({ profile });
  try {
    const { driver } = app;
    await waitFor(driver, '#wizard');
    t.diagnostic(`start to first screen: ${Date.now() - started} ms (driver start included)`);
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, 1440);
    assert.equal(rect.height, 900);
    assert.match(await driver.getCurrentUrl(), /^orp:\/\/app\//);
    await waitFor(driver, '#wizard');
    assert.deepEqual(await invokeHost(driver, 'is_first_install'), { ok: true, value: true });
    assert.deepEqual(await invokeHost(driver, 'app_version'), { ok: true, value: '1.0.6' });

    const missing = await invokeHost(driver, 'open_external_url', {});
    assert.equal(missing.ok, false);
    assert.match(missing.error, /url/);
    const file = await invokeHost(driver, 'open_external_url', { url: 'file:///etc/passwd' });
    assert.equal(file.ok, false);
    const unknown = await invokeHost(driver, 'rm_rf', {});
    assert.equal(unknown.ok, false);

    await driver.findElement(By.css('[data-action="wizard-finish"]')).click();
    await waitFor(driver, '#routes');
    assert.deepEqual(await invokeHost(driver, 'is_first_install'), { ok: true, value: false });

    // Each keystroke goes to the core and back; the morph must leave focus and caret alone.
    const input = await driver.findElement(By.css('#probe'));
    await input.click();
    await input.sendKeys('Mwamba');
    await driver.wait(async () =>
      (await driver.findElement(By.css('#probe-echo')).getText()) === 'Mwamba', 10000);
    await driver.executeScript('const i = document.getElementById("probe"); i.setSelectionRange(2, 2);');
    await input.sendKeys('é');
    await driver.wait(async () =>
      (await driver.findElement(By.css('#probe-echo')).getText()) === 'Mwéamba', 10000);
    const state = await driver.executeScript(
      'const i = document.getElementById("probe"); return [document.activeElement === i, i.selectionStart, i.value];');
    assert.deepEqual(state, [true, 3, 'Mwéamba']);
  } finally {
    await app.quit();
  }

  app = await startApp({ profile });
  try {
    await waitFor(app.driver, '#routes');
    assert.deepEqual(await invokeHost(app.driver, 'is_first_install'), { ok: true, value: false });
  } finally {
    await app.quit();
  }
});
