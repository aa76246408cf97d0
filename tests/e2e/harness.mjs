// Drives the real application through WebKitWebDriver. Run inside dbus-run-session and Xvfb
// (scripts/test does). Each App gets its own XDG folders unless a profile is passed back in.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import webdriver from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const { By, until, Key } = webdriver;

const root = resolve(new URL('../..', import.meta.url).pathname);
export const buildDir = process.env.ORP_BINARY_DIR || join(root, 'build');
export const appBinary = join(buildDir, 'orp-tamuri');

export async function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// A folder tree standing in for the user's home: configuration, data, cache.
export function newProfile() {
  const dir = mkdtempSync(join(tmpdir(), 'orp-e2e-'));
  return {
    dir,
    env: {
      HOME: dir,
      XDG_CONFIG_HOME: join(dir, 'config'),
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CACHE_HOME: join(dir, 'cache'),
    },
    remove() {
      try {
        rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
      } catch { /* a helper process may still write its cache; the folder is temporary */ }
    },
  };
}

async function waitForPort(port, child, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver stopped');
    const ok = await new Promise((res) => {
      const s = connect(port, '127.0.0.1', () => { s.destroy(); res(true); });
      s.on('error', () => res(false));
    });
    if (ok) return;
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not listen');
}

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, fail) => { timer = setTimeout(() => fail(new Error(`${what}: no answer in ${ms} ms`)), ms); });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function childPids(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' })
      .split('\n').filter(Boolean).map(Number);
  } catch { return []; }
}

// Starts the application under WebKitWebDriver; returns { driver, quit() }.
export async function startApp({ profile, env = {} } = {}) {
  const port = await freePort();
  const childEnv = { ...process.env, ...profile.env, ...env };
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: childEnv,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  await waitForPort(port, driverProcess);
  const capabilities = {
    'webkitgtk:browserOptions': { binary: appBinary, args: ['--automation'] },
  };
  let driver;
  try {
    // WebKitWebDriver names no browser selenium knows, so the session is created directly. The
    // driver object comes back at once; its session is what waits for the application.
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    driver = webdriver.WebDriver.createSession(executor, capabilities);
    await withTimeout(driver.getSession(), 60000, 'the application did not start under WebKitWebDriver');
  } catch (err) {
    driverProcess.kill('SIGTERM');
    throw err;
  }
  await driver.manage().setTimeouts({ script: 20000, implicit: 0 });
  return {
    driver,
    async quit() {
      const children = childPids(driverProcess.pid);
      try { await withTimeout(driver.quit(), 15000, 'quit'); } catch { /* the window may be gone */ }
      // The driver does not always take the application down with it.
      for (const pid of children) { try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ } }
      driverProcess.kill('SIGTERM');
      await new Promise((r) => (driverProcess.exitCode !== null ? r() : driverProcess.once('exit', r)));
    },
  };
}

// Calls a host command from the page the way the interface does; returns {ok, value|error}.
export async function invokeHost(driver, cmd, args) {
  return driver.executeAsyncScript(function (name, params, done) {
    const call = params === undefined ? window.orp.invokeHost(name) : window.orp.invokeHost(name, params);
    call.then((value) => done({ ok: true, value: value === undefined ? null : value }),
      (err) => done({ ok: false, error: String(err && err.message ? err.message : err) }));
  }, cmd, args);
}

export async function waitFor(driver, css, ms = 15000) {
  return driver.wait(until.elementLocated(By.css(css)), ms, `no element ${css}`);
}

// Starts the reference school server on a free port; returns { apiBase, env, stop() }.
export async function startSchoolServer(args = []) {
  const binary = join(buildDir, 'tools', 'school-server', 'school-server');
  const child = spawn(binary, ['--port', '0', '--seed', '7', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const port = await withTimeout(new Promise((ok, fail) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const m = output.match(/listening on 127\.0\.0\.1:(\d+)/);
      if (m) ok(Number(m[1]));
    });
    child.once('exit', () => fail(new Error(`school server stopped: ${output}`)));
  }), 120000, 'school server start');
  const apiBase = `http://127.0.0.1:${port}/api`;
  return {
    apiBase,
    env: { ORP_API_BASE_URL: apiBase, ORP_WEB_BASE_URL: `http://127.0.0.1:${port}` },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    },
  };
}

// Goes through the first-run wizard to its last step and finishes it.
export async function finishWizard(driver) {
  await waitFor(driver, '#wizard');
  for (let i = 0; i < 10; i++) {
    const finish = await driver.findElements(By.css('#wizard-finish'));
    if (finish.length) { await finish[0].click(); return; }
    await driver.findElement(By.css('#wizard-next')).click();
    await sleep(150);
  }
  throw new Error('the wizard never offered to finish');
}

// Makes the page believe the platform lost (or found) its connection.
export async function setOnline(driver, online) {
  await driver.executeScript(function (state) {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => state });
    window.dispatchEvent(new Event(state ? 'online' : 'offline'));
  }, online);
}

export async function textOf(driver, css) {
  return (await waitFor(driver, css)).getText();
}

export async function waitForText(driver, css, predicate, ms = 20000) {
  let last = '';
  try {
    await driver.wait(async () => {
      last = await driver.executeScript(
        'const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : "";', css);
      return predicate(last);
    }, ms);
  } catch (err) {
    throw new Error(`${css}: unexpected text "${last}"`);
  }
  return last;
}

// How many elements match, counted inside the page in one script: a list of element handles
// can go stale while the page morphs between finding and answering.
export async function countOf(driver, css) {
  return driver.executeScript('return document.querySelectorAll(arguments[0]).length;', css);
}

export async function waitForNone(driver, css, ms = 10000, message = `${css} is still shown`) {
  await driver.wait(async () => (await countOf(driver, css)) === 0, ms, message);
}

// Shows a route through its URL fragment and waits for an element of its screen. A redirect
// still on its way (the home page after the year choice) may replace the route: it is asked again.
export async function go(driver, path, css, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    await driver.executeScript(
      'if (location.hash !== arguments[0]) location.hash = arguments[0]', `#${path}`);
    try {
      return await waitFor(driver, css, Math.min(3000, Math.max(1, end - Date.now())));
    } catch (err) {
      if (Date.now() >= end) throw err;
    }
  }
}

// The text of the blocking alert the page raised, accepted.
export async function acceptAlert(driver) {
  const alert = await driver.wait(async () => {
    try { return await driver.switchTo().alert(); } catch { return null; }
  }, 10000, 'no alert');
  const text = await alert.getText();
  await alert.accept();
  return text;
}

// Picks a drop-down's option by its value, as a click would.
export async function chooseValue(driver, selectCss, value) {
  await (await waitFor(driver, `${selectCss} option[value="${value}"]`)).click();
  await driver.wait(async () => (await driver.findElement(By.css(selectCss)).getAttribute('value')) === value, 10000);
}

export async function typeInto(driver, css, text) {
  const input = await waitFor(driver, css);
  await input.clear();
  if (text) await input.sendKeys(text);
}

export async function hashOf(driver) {
  return driver.executeScript('return location.hash');
}

export async function signIn(driver, login, password) {
  await waitFor(driver, '#login-form');
  const email = await driver.findElement(By.css('#login-email'));
  await email.clear();
  await email.sendKeys(login);
  const pass = await driver.findElement(By.css('#login-password'));
  await pass.clear();
  await pass.sendKeys(password);
  await driver.findElement(By.css('#login-submit')).click();
}

export async function chooseYear(driver, yearId) {
  await waitFor(driver, '#year-card');
  await (await waitFor(driver, `#year-option-${yearId}`)).click();
  await driver.findElement(By.css('#year-continue')).click();
}

// Audits the page as it is now with axe-core's WCAG 2.0/2.1 A and AA rules; throws on any serious
// or critical violation, naming the rule and the elements.
const axeSource = readFileSync(join(root, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
export async function audit(driver, where) {
  // The driver runs scripts outside the page's content policy, which allows no inline script.
  if (!(await driver.executeScript('return !!window.axe'))) await driver.executeScript(axeSource);
  const result = await driver.executeAsyncScript(function (done) {
    window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } })
      .then((r) => done({ ok: true, violations: r.violations.map((v) => ({
        id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ')),
      })) }), (err) => done({ ok: false, error: String(err) }));
  });
  if (!result.ok) throw new Error(`${where}: the audit did not run: ${result.error}`);
  const serious = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  if (serious.length) {
    throw new Error(`${where}: accessibility violations: ` +
      serious.map((v) => `${v.id} (${v.impact}) on ${v.nodes.join(', ')}`).join('; '));
  }
  return result.violations;
}

// The window, or one element of it, as a PNG (base64). The window paints without compositing,
// and WebKit's screenshot waits for the page's next paint: a mark of one nearly transparent
// pixel, changed every frame for a moment, gives it one even on a page at rest.
export async function screenshotOf(driver, element = null) {
  await driver.executeScript(`
    const mark = document.createElement('div');
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
    document.body.appendChild(mark);
    const until = performance.now() + 3000;
    (function step(t) {
      mark.style.background = mark.style.background ? '' : 'rgba(0,0,0,0.01)';
      if (t < until) requestAnimationFrame(step); else mark.remove();
    })(0);`);
  return element ? element.takeScreenshot() : driver.takeScreenshot();
}
