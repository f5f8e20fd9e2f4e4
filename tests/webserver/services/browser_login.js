// Drives headless Chromium through the server's pages: the home page, a login, the password
// change, the logout, a refused login and a login with the new password. Prints one
// "step: value" line per check; exits non-zero when the browser cannot be driven.
// usage: node --experimental-websocket browser_login.js <chromium> <profile-dir> <base-url> <password>
const devtools = require("../../support/devtools.js");
const [chromium, profile, base, password] = process.argv.slice(2);

devtools.run(chromium, profile, base, async (page) => {
  const { evaluate, until, open, text, fill } = page;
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
});
