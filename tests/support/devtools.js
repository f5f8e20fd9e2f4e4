// The browser tests' driver: headless Chromium on a private profile, its one page driven over
// the DevTools protocol through node's built-in WebSocket (node --experimental-websocket).
// run() starts the browser, hands the page to the steps and always ends the browser; the whole
// run has a time limit, so that a page that never comes leaves no browser behind.
const { spawn } = require("child_process");
const fs = require("fs");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page of a browser that listens on the DevTools port written to the profile.
async function connect(profile) {
  let port = 0;
  for (let i = 0; i < 200 && !port; i++) {
    try { port = parseInt(fs.readFileSync(profile + "/DevToolsActivePort", "utf8").split("\n")[0]); } catch (e) {}
    if (!port) await sleep(100);
  }
  if (!port) throw new Error("no DevTools port");
  const targets = await (await fetch("http://127.0.0.1:" + port + "/json/list")).json();
  const target = targets.find((t) => t.type == "page");
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  return ws;
}

// The page's operations over the socket; base is the server's address ("http://host:port").
function pageOf(ws, base) {
  let id = 0;
  const waiting = new Map();
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id && waiting.has(msg.id)) { waiting.get(msg.id)(msg); waiting.delete(msg.id); }
  };
  const send = (method, params = {}) => new Promise((resolve) => {
    const n = ++id;
    waiting.set(n, resolve);
    ws.send(JSON.stringify({ id: n, method, params }));
  });
  const evaluate = async (expression) => {
    const r = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    return r.result && r.result.result ? r.result.result.value : undefined;
  };
  // Waits until expression is true (the page may be replaced meanwhile).
  const until = async (expression, ms = 20000) => {
    for (let t = 0; t < ms; t += 100) {
      try { if (await evaluate(expression)) return true; } catch (e) {}
      await sleep(100);
    }
    return false;
  };
  // Runs action (a function or an expression) and waits until another document has loaded in
  // the page: a form posted to its own address loads a page of the same name. The path the
  // page landed on. A form's answer may wait for the agents, so the wait is long.
  const loaded = async (action, ms = 60000) => {
    await evaluate("window.sbxOldDocument = true");
    if (typeof action == "function") await action(); else await evaluate(action);
    await until("!window.sbxOldDocument && document.readyState == 'complete'", ms);
    return evaluate("location.pathname");
  };
  const open = (path) => loaded(() => send("Page.navigate", { url: base + path }));
  const text = (elementId) => evaluate("(document.getElementById('" + elementId + "') || {}).textContent || ''");
  // Sets fields by element id, or by name in the form that the selector form picks.
  const fill = (values, form) => evaluate(Object.entries(values).map(([k, v]) =>
    (form ? "document.querySelector(" + JSON.stringify(form) + ").elements[" + JSON.stringify(k) + "]"
          : "document.getElementById(" + JSON.stringify(k) + ")") +
    ".value = " + JSON.stringify(v) + ";").join("") + "true");
  return { send, evaluate, until, loaded, open, text, fill };
}

// Starts the browser, runs steps(page) and ends the browser; exits 0 when the steps ran, 1 when
// the browser could not be driven or a step threw, 2 when the run took longer than limitMs.
function run(chromium, profile, base, steps, limitMs = 110000) {
  const browser = spawn(chromium, ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-extensions", "--remote-debugging-port=0", "--user-data-dir=" + profile, "about:blank"],
    { stdio: "ignore" });
  const end = (code, message) => {
    if (message) console.log(message);
    browser.kill("SIGKILL");
    process.exit(code);
  };
  setTimeout(() => end(2, "error: time limit of " + limitMs + " ms reached"), limitMs);
  (async () => {
    const ws = await connect(profile);
    await steps(pageOf(ws, base));
    ws.close();
  })().then(() => end(0), (e) => end(1, "error: " + e.message));
}

module.exports = { run, sleep };
