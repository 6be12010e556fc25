#!/usr/bin/env node
// The HTML report in a real browser: Debian's chromium, headless, driven
// over the DevTools protocol on a pipe (no network, no package download).
//   node browser_test.js ZELBRUN-REPORT ARTIFACT-DIR
// Builds a database with sqlite3, writes the page with zelbrun-report and
// opens it at a phone's and a desktop's width. Checks: no console error and
// no exception, no request beyond the page itself, bars as long as their
// counts say in rank order, hostile rule names present as text and not as
// elements, every rule in the table, chart labels inside the page and cut
// with an ellipsis on a phone, no sideways scrolling of the page. Screenshots go to
// ARTIFACT-DIR/zelbrun-report-{phone,desktop}.png.
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');

const [report, artifacts] = process.argv.slice(2);
if (!report || !artifacts) {
  console.error('usage: browser_test.js ZELBRUN-REPORT ARTIFACT-DIR');
  process.exit(2);
}
const chromium = process.env.ZELBRUN_CHROMIUM || '/usr/bin/chromium';
let failures = 0;
const ok = (what) => console.log(`ok   ${what}`);
const fail = (what) => { console.log(`FAIL: ${what}`); failures++; };
const check = (what, good, detail) => (good ? ok(what) : fail(`${what}${detail ? ': ' + detail : ''}`));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zelbrun-report-browser-'));
const HOSTILE = [
  '<script>document.title="pwned"</script>',
  '<img src=x onerror="document.title=\'pwned\'">',
  '"><svg onload=alert(1)>',
];

function makePage() {
  const db = path.join(work, 'statistics.mdb');
  const rows = [
    ['Viagra', 1480, '14. Dec 2026 22:10:05 '],
    ['Lottery winner notification', 977, '13. Dec 2026 08:00:00 '],
    [HOSTILE[0], 640, '01. Dec 2026 12:00:00 '],
    ['Grad\u00b0 Celsius \u201cquoted\u201d', 512, '30. Nov 2026 23:59:59 '],
    [HOSTILE[1], 300, '02. Feb 2026 10:00:00 '],
    ['Cheap watches', 300, '28. Jun 2026 11:11:11 '],
    [HOSTILE[2], 120, '03. Mar 2025 03:03:03 '],
    ['A rule with a very long name that will not fit into one line of a phone screen at all', 64, '15. Aug 2026 00:00:00 '],
    // Capitals: wider than a phone even after the cut to 48 characters.
    ['Subject: URGENT BUSINESS PROPOSAL FROM THE MINISTRY OF FINANCE', 30, '20. Nov 2026 08:00:00 '],
    ['Casino', 9, 'not a date '],
    ['Old unused rule', 1, '01. Jan 2019 00:00:00 '],
    ['Never counted', null, null],
  ];
  const sql = ['CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT);', 'BEGIN;'];
  const q = (s) => (s === null ? 'NULL' : `'${String(s).replace(/'/g, "''")}'`);
  for (const [rule, count, mru] of rows) {
    sql.push(`INSERT INTO Hitbook VALUES (${q(rule)}, ${count === null ? 'NULL' : count}, ${q(mru)});`);
  }
  sql.push("INSERT INTO Hitbook VALUES (CAST(X'4C6174696EB0' AS TEXT), 2, '10. Dec 2026 10:00:00 ');");
  // The per-day history, made by the shipped script: Viagra on every day of
  // the chart but the first, Casino once, nothing before the chart.
  sql.push(fs.readFileSync(path.join(__dirname, '..', '..', '..', 'res', 'hitbook-day.sql'), 'utf8'));
  const iso = (n) => new Date(Date.UTC(2026, 11, 15 - n)).toISOString().slice(0, 10);
  for (let n = 0; n < 89; n++) {
    sql.push(`INSERT INTO HitbookDay VALUES ('Viagra', '${iso(n)}', ${1 + (n * 7) % 23});`);
  }
  sql.push(`INSERT INTO HitbookDay VALUES ('Casino', '${iso(30)}', 9), ('Viagra', '${iso(200)}', 999);`);
  sql.push(`INSERT INTO HitbookDay VALUES (${q(HOSTILE[0])}, '${iso(3)}', 40);`);
  sql.push('COMMIT;');
  execFileSync('sqlite3', [db], { input: sql.join('\n') });
  const page = path.join(work, 'rules.html');
  execFileSync(report, ['--database', db, '--format', 'html', '-o', page, '--as-of', '2026-12-15']);
  return page;
}

// A DevTools protocol connection over the pipe: JSON messages ended by NUL.
class Browser {
  constructor() {
    this.profile = fs.mkdtempSync(path.join(work, 'profile-'));
    this.child = spawn(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-extensions', '--disable-default-apps', '--mute-audio', '--hide-scrollbars',
      // No network: every host name fails and any proxy use goes nowhere.
      '--host-resolver-rules=MAP * ~NOTFOUND', '--proxy-server=127.0.0.1:9',
      `--user-data-dir=${this.profile}`, '--remote-debugging-pipe', 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stdio[2].on('data', (d) => { this.stderr += d; });
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = Buffer.alloc(0);
    this.child.stdio[4].on('data', (data) => {
      buffer = Buffer.concat([buffer, data]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(JSON.stringify(message.error)));
          else resolve(message.result);
        } else if (message.method) {
          for (const listener of this.listeners) listener(message);
        }
      }
    });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
  waitFor(method, sessionId) {
    return new Promise((resolve) => {
      const listener = (message) => {
        if (message.method === method && message.sessionId === sessionId) {
          this.listeners.splice(this.listeners.indexOf(listener), 1);
          resolve(message.params);
        }
      };
      this.listeners.push(listener);
    });
  }
  async close() {
    try { await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 5000))]); } catch (e) { /* gone */ }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

async function openAt(browser, pageUrl, name, width, height, mobile) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const problems = [];
  const requests = [];
  browser.listeners.push((m) => {
    if (m.sessionId !== sessionId) return;
    if (m.method === 'Runtime.consoleAPICalled' && (m.params.type === 'error' || m.params.type === 'assert')) {
      problems.push(`console ${m.params.type}: ${JSON.stringify(m.params.args.map((a) => a.value))}`);
    } else if (m.method === 'Runtime.exceptionThrown') {
      problems.push(`exception: ${m.params.exceptionDetails.text}`);
    } else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') {
      problems.push(`log error: ${m.params.entry.text}`);
    } else if (m.method === 'Network.requestWillBeSent') {
      requests.push(m.params.request.url);
    }
  });
  for (const domain of ['Runtime', 'Log', 'Page', 'Network']) await browser.send(`${domain}.enable`, {}, sessionId);
  await browser.send('Emulation.setDeviceMetricsOverride',
    { width, height, deviceScaleFactor: 1, mobile }, sessionId);
  const loaded = browser.waitFor('Page.loadEventFired', sessionId);
  await browser.send('Page.navigate', { url: pageUrl }, sessionId);
  await loaded;
  const { result } = await browser.send('Runtime.evaluate', {
    returnByValue: true,
    expression: `(() => {
      const bars = [...document.querySelectorAll('svg rect.bar')].map((r) => ({
        width: r.getBoundingClientRect().width, count: Number(r.dataset.count) }));
      const cells = [...document.querySelectorAll('td.rule')].map((td) => td.textContent);
      // A label: its text, its right edge, whether it is cut (its text wider
      // than its box) and whether a cut ends in an ellipsis.
      const labels = [...document.querySelectorAll('svg .label')].map((t) => {
        const style = getComputedStyle(t);
        return { text: t.textContent, right: t.getBoundingClientRect().right,
          cut: t.scrollWidth > t.clientWidth,
          ellipsis: style.textOverflow === 'ellipsis' && style.overflowX === 'hidden' &&
            style.whiteSpace === 'nowrap' };
      });
      const note = (document.querySelector('p.note') || {}).textContent;
      // The chart of hits per day: each day's bar, its height and place.
      const days = [...document.querySelectorAll('svg.days rect.day')].map((r) => {
        const box = r.getBoundingClientRect();
        return { day: r.dataset.day, hits: Number(r.dataset.hits), height: box.height,
          left: box.left, right: box.right, bottom: box.bottom };
      });
      const daysSvg = document.querySelector('svg.days');
      const daysBox = daysSvg ? { left: daysSvg.getBoundingClientRect().left,
        right: daysSvg.getBoundingClientRect().right } : {};
      // The per-day lines: the rule of their row, their hits, their box.
      const lines = [...document.querySelectorAll('table[data-list="top"] svg.spark polyline')].map((p) => {
        const box = p.closest('svg').getBoundingClientRect();
        return { rule: p.closest('tr').querySelector('td.rule').textContent,
          hits: p.dataset.hits.split(',').map(Number), width: box.width, height: box.height,
          right: box.right };
      });
      const topRows = document.querySelectorAll('table[data-list="top"] tr td.rule').length;
      return { title: document.title, bars, cells, labels, note, topRows, days, daysBox, lines,
        scripts: document.scripts.length, images: document.images.length,
        svgs: document.querySelectorAll('svg').length,
        handlers: document.querySelectorAll('[onload],[onerror]').length,
        scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
        height: document.documentElement.scrollHeight };
    })()`,
  }, sessionId);
  const page = result.value;
  const shot = await browser.send('Page.captureScreenshot', {
    format: 'png', captureBeyondViewport: true,
    clip: { x: 0, y: 0, width, height: Math.min(page.height, 6000), scale: 1 },
  }, sessionId);
  const file = path.join(artifacts, `zelbrun-report-${name}.png`);
  fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  await browser.send('Target.closeTarget', { targetId });
  return { page, problems, requests, file };
}

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  const pagePath = makePage();
  const pageUrl = pathToFileURL(pagePath).href;
  const browser = new Browser();
  const timeout = setTimeout(() => { console.log('FAIL: the browser took over 120 s'); browser.child.kill('SIGKILL'); process.exit(1); }, 120000);
  try {
    for (const [name, width, height, mobile] of [['phone', 390, 844, true], ['desktop', 1280, 900, false]]) {
      console.log(`== ${name}, ${width} px wide`);
      const { page, problems, requests, file } = await openAt(browser, pageUrl, name, width, height, mobile);
      check('no console error or exception', problems.length === 0, problems.join('; '));
      const foreign = requests.filter((url) => url !== pageUrl);
      check('no request beyond the page', foreign.length === 0, foreign.join(' '));
      check('title is the page\'s own', page.title === 'Filter rules: Zelbrun report', page.title);
      const counts = page.bars.map((b) => b.count);
      check('bars of the counted rules in rank order', JSON.stringify(counts) ===
        JSON.stringify([1480, 977, 640, 512, 300, 300, 120, 64, 30, 9, 2, 1]), JSON.stringify(counts));
      const top = page.bars[0].width;
      const lengthsFollow = page.bars.every((b, i) => Math.abs(b.width - (top * b.count) / 1480) < 1.0 &&
        (i === 0 || b.width <= page.bars[i - 1].width + 0.01));
      check('bar lengths follow the counts', top > width * 0.5 && lengthsFollow,
        page.bars.map((b) => `${b.count}:${b.width.toFixed(1)}`).join(' '));
      check('no script, image or event handler from a rule name',
        page.scripts === 0 && page.images === 0 && page.handlers === 0 &&
        page.svgs === 2 + page.lines.length,
        JSON.stringify({ scripts: page.scripts, images: page.images, handlers: page.handlers, svgs: page.svgs }));
      for (const name of HOSTILE) {
        check(`shown as text: ${name}`, page.cells.includes(name) && page.labels.some((l) => l.text.endsWith(name)));
      }
      check('every rule in the table of rules by hits', page.topRows === 13 &&
        page.note === 'The table lists all 13 rules.', `${page.topRows} rows; note: ${page.note}`);
      const outside = page.labels.filter((l) => l.right > page.innerWidth + 0.5);
      check('chart labels end inside the page', outside.length === 0,
        outside.map((l) => `${l.text}: ${l.right.toFixed(1)}`).join('; '));
      check('chart labels end in an ellipsis where they are cut', page.labels.every((l) => l.ellipsis),
        page.labels.filter((l) => !l.ellipsis).map((l) => l.text).join('; '));
      const cut = page.labels.filter((l) => l.cut).map((l) => l.text);
      // The capitals' label is cut on a phone, no label on a desktop.
      check(`labels cut: ${cut.length}`, name === 'phone'
        ? cut.length >= 1 && cut.every((t) => t.length >= 40) && cut.some((t) => t.startsWith('9. Subject: URGENT'))
        : cut.length === 0, cut.join('; '));
      // Hits per day: 90 bars in date order, the first day (no hits) drawn as
      // zero, each as high as its hits, side by side inside the page.
      const days = page.days;
      const most = Math.max(...days.map((d) => d.hits));
      const tallest = days.find((d) => d.hits === most);
      check('a bar for each of the 90 days, in order', days.length === 90 &&
        days[0].day === '2026-09-17' && days[89].day === '2026-12-15' &&
        days.every((d, i) => i === 0 || (d.day > days[i - 1].day && d.left > days[i - 1].left)),
        `${days.length} days from ${days[0] && days[0].day}`);
      check('a day without hits drawn as zero', days[0].hits === 0 && days[0].height < 0.5 &&
        days.filter((d) => d.hits === 0).length === 1, JSON.stringify(days[0]));
      check('bar heights follow the hits per day', tallest.height > 50 &&
        days.every((d) => Math.abs(d.height - (tallest.height * d.hits) / most) < 1.0 &&
          Math.abs(d.bottom - tallest.bottom) < 1.0),
        days.map((d) => `${d.hits}:${d.height.toFixed(1)}`).join(' '));
      check('the day chart stays inside the page', page.daysBox.left >= 0 &&
        page.daysBox.right <= page.innerWidth + 0.5 &&
        days.every((d) => d.right <= page.daysBox.right + 0.5), JSON.stringify(page.daysBox));
      check('Casino and a hostile name counted on their days',
        days.find((d) => d.day === '2026-11-15').hits === 9 + 1 + (30 * 7) % 23 &&
        days.find((d) => d.day === '2026-12-12').hits === 40 + 1 + (3 * 7) % 23);
      // A per-day line beside each counted rule of the chart, its own hits.
      const viagra = page.lines.find((l) => l.rule === 'Viagra');
      check('a per-day line beside each counted top rule', page.lines.length === 12 &&
        page.lines.every((l) => l.hits.length === 90 && l.width > 20 && l.height > 5 &&
          l.right <= page.innerWidth + 0.5), JSON.stringify(page.lines.map((l) => [l.rule, l.width])));
      check('the line holds the rule\'s own days', viagra && viagra.hits[89] === 1 && viagra.hits[0] === 0 &&
        page.lines.find((l) => l.rule === 'Cheap watches').hits.every((h) => h === 0));
      check('degree sign as text', page.cells.includes('Grad\u00b0 Celsius \u201cquoted\u201d'));
      // "Latin" and the byte B0, the degree sign in the ANSI code page: not
      // UTF-8, so U+FFFD on Linux; the Windows program reads it as 1252.
      const latin = process.env.ZELBRUN_REPORT_EXE ? 'Latin\u00b0' : 'Latin\ufffd';
      check(`a text in the ANSI code page shown as ${JSON.stringify(latin)}`, page.cells.includes(latin));
      check('the page does not scroll sideways', page.scrollWidth <= page.innerWidth,
        `${page.scrollWidth} > ${page.innerWidth}`);
      console.log(`screenshot: ${file}`);
    }
  } catch (e) {
    fail(`browser session: ${e.message}\n${browser.stderr.slice(-2000)}`);
  } finally {
    clearTimeout(timeout);
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('all browser checks passed');
}

main();
