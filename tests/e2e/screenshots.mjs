// Takes screenshots of screens of the real application at the window sizes people use, to
// look at what was built: node tests/e2e/screenshots.mjs OUT_DIR [route ...]
// Run it like the end-to-end tests (inside dbus-run-session and xvfb-run).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  chooseYear, finishWizard, newProfile, screenshotOf, setOnline, signIn, startApp, startSchoolServer,
  waitFor,
} from './harness.mjs';

const [outDir = 'screenshots', ...asked] = process.argv.slice(2);
const routes = asked.length ? asked : ['/home'];
const sizes = [[1100, 700], [1280, 800], [1440, 900]];
const login = process.env.ORP_SHOTS_LOGIN || 'admin@orp-tamuri.test';
const suffix = process.env.ORP_SHOTS_OFFLINE === '1' ? '-offline' : '';

mkdirSync(outDir, { recursive: true });
const server = await startSchoolServer();
const profile = newProfile();
const app = await startApp({ profile, env: server.env });
try {
  const { driver } = app;
  const shoot = async (name) => {
    for (const [width, height] of sizes) {
      await driver.manage().window().setRect({ width, height });
      await sleep(400);
      const file = join(outDir, `${name}${suffix}-${width}x${height}.png`);
      writeFileSync(file, await screenshotOf(driver), 'base64');
      console.log(file);
    }
  };
  await finishWizard(driver);
  await shoot('login');
  await signIn(driver, login, 'orp-demo-2025');
  await waitFor(driver, '#year-card', 30000);
  await shoot('year');
  await chooseYear(driver, 2);
  await waitFor(driver, '#dashboard-school', 60000);
  // ORP_SHOTS_OFFLINE=1 shows the screens as a user without a connection sees them.
  if (process.env.ORP_SHOTS_OFFLINE === '1') await setOnline(driver, false);
  for (const route of routes) {
    await driver.executeScript('location.hash = arguments[0]', `#${route}`);
    await sleep(1500);
    await shoot(route.replace(/^\//, '').replace(/[^A-Za-z0-9-]+/g, '_') || 'root');
  }
} finally {
  await app.quit();
  await server.stop();
  profile.remove();
}
