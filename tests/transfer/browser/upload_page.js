// Drives Debian's chromium through the upload pages:
//   node upload_page.js <base url> <book path> <screenshot path>
// Exit 0: uploaded and listed; 77: the browser cannot start here; else a failure.
// Each wait (the browser's start, a page, the upload's answer) ends on what it
// waits for and gives up only at the caller's deadline, PW_BROWSER_SECONDS
// from the start (the time its caller has left; ten minutes when unset): a
// loaded machine only makes the run slower.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [base, book, shot] = process.argv.slice(2);
const executablePath = '/usr/bin/chromium';
const limitSeconds = Number(process.env.PW_BROWSER_SECONDS) > 0 ? Number(process.env.PW_BROWSER_SECONDS) : 600;
const deadline = Date.now() + limitSeconds * 1000;
// What is left to the deadline, for the next wait.
const left = () => Math.max(1000, deadline - Date.now());
// Names the wait that gave up at the deadline.
async function waited(what, promise) {
  try {
    return await promise;
  } catch (e) {
    if (e && e.name === 'TimeoutError')
      throw new Error('gave up waiting for ' + what + ' at the deadline, ' + limitSeconds + ' s from the start');
    throw e;
  }
}

async function main() {
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    console.log('SKIP: puppeteer-core is not installed (scripts/setup.sh installs it): ' + e.message);
    return 77;
  }
  if (!fs.existsSync(executablePath)) {
    console.log('SKIP: ' + executablePath + ' is not installed');
    return 77;
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pw-chromium-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath,
      headless: true,
      userDataDir: profile,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--user-data-dir=' + profile],
      timeout: left(),
      protocolTimeout: left(),
    });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    // A browser a loaded machine has not started by the deadline is no
    // browser that cannot start here.
    if (e && e.name === 'TimeoutError') {
      console.log('FAIL: chromium did not start by the deadline, ' + limitSeconds + ' s from the start');
      return 1;
    }
    console.log('SKIP: chromium cannot start here: ' + e.message);
    return 77;
  }
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 700 });
    await waited('the index page', page.goto(base + '/', { waitUntil: 'load', timeout: left() }));
    // The index leads on to the upload page.
    await waited('the upload page',
                 page.waitForFunction(() => location.pathname === '/upload' && document.querySelector('#newfile'),
                                      { timeout: left() }));
    const input = await page.$('#newfile');
    await input.uploadFile(book);
    const [response] = await waited('the upload\'s answer', Promise.all([
      page.waitForNavigation({ waitUntil: 'load', timeout: left() }),
      page.click("input[name='btn']"),
    ]));
    const status = response ? response.status() : 0;
    const rows = await page.$$eval('#filelist td', tds => tds.map(td => td.textContent));
    const styled = await page.$eval('#main', el => getComputedStyle(el).backgroundColor);
    await page.screenshot({ path: shot, fullPage: true });
    console.log(JSON.stringify({ status, rows, styled, url: page.url() }));
    const name = path.basename(book);
    if (status !== 200 || !rows.includes(name)) {
      console.log('FAIL: the reply does not list ' + name);
      return 1;
    }
    return 0;
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(code => process.exit(code), e => { console.log('FAIL: ' + (e && e.stack || e)); process.exit(1); });
