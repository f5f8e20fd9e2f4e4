// Drives headless Chromium through the server's pages over the DevTools protocol: the home
// page, a login, the password change, the logout, a refused login and a login with the new
// password. Prints one "step: value" line per check; exits 1 when the browser cannot be driven.
// usage: node --experimental-websocket browser_login.js <chromium> <profile-dir> <base-url> <password>
const { spawn } = require("child_process");
const fs = require("fs");
const [chromium, profile, base, password] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const browser = spawn(chromium, ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-extensions", "--remote-debugging-port=0", "--user-data-dir=" + profile, "about:blank"],
    { stdio: "ignore" });
  try {
    let port = 0;
    for (let i = 0; i < 200 && !port; i++) {
      try { port = parseInt(fs.readFileSync(profile + "/DevToolsActivePort", "utf8").split("\n")[0]); } catch (e) {}
      if (!port) await sleep(100);
    }
    if (!port) throw new Error("no DevTools port");
    const targets = await (await fetch("http://127.0.0.1:" + port + "/json/list")).json();
    const page = targets.find((t) => t.type == "page");
    const ws = new WebSocket(page.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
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
    const open = async (path) => {
      await send("Page.navigate", { url: base + path });
      await until("document.readyState == 'complete' && location.pathname == " + JSON.stringify(path.split("?")[0]));
    };
    const text = (elementId) => evaluate("(document.getElementById('" + elementId + "') || {}).textContent || ''");
    const fill = (values) => evaluate(Object.entries(values).map(([k, v]) =>
      "document.getElementById('" + k + "').value = " + JSON.stringify(v) + ";").join("") + "true");
    const login = async (user, pass) => {
      await open("/vltlogin.htm");
      await fill({ user: user, password: pass });
      await evaluate("document.getElementById('login').requestSubmit(); true");
      await until("/Logged in\\.|failed/.test((document.getElementById('message') || {}).textContent || '')" +
                  " || location.pathname != '/vltlogin.htm'");
      await until("location.pathname != '/vltlogin.htm' || /failed/.test(document.getElementById('message').textContent)");
      await until("document.readyState == 'complete'");
    };

    await open("/default.htm");
    console.log("home: " + (await text("who")));
    console.log("agents: " + (await text("agents")));
    await login("administrator", password);
    await until("document.readyState == 'complete' && document.getElementById('who')");
    console.log("after login: " + (await evaluate("location.pathname")) + " " + (await text("who")));
    await open("/vltopts.htm");
    console.log("options: " + (await text("who")));
    await fill({ account: "administrator", current: password, new1: "n3w-secret", new2: "n3w-secret" });
    await evaluate("document.getElementById('password').requestSubmit(); true");
    await until("/was sent/.test(document.getElementById('message').textContent)");
    console.log("change: " + (await text("message")));
    await open("/vltlogout.htm");
    console.log("logout: " + (await text("who")));
    await login("administrator", password);
    console.log("old password: " + (await text("message")));
    await open("/default.htm");
    console.log("still: " + (await text("who")));
    await login("administrator", "n3w-secret");
    await until("document.readyState == 'complete' && document.getElementById('who')");
    console.log("new password: " + (await evaluate("location.pathname")) + " " + (await text("who")));
    ws.close();
  } finally {
    browser.kill("SIGKILL");
  }
}
main().then(() => process.exit(0), (e) => { console.log("error: " + e.message); process.exit(1); });
