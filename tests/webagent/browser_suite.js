// Drives headless Chromium through the suite that tools/run-suite.sh started: the server's home,
// the login, the agent's home, host and help pages, the system role set through its form, a
// disk threshold set and cleared, the logout and a page that then needs the login. What SNMP
// says is read beside the pages with the stock net-snmp clients. Prints one "step: value" line
// per check; exits non-zero when the browser cannot be driven.
// usage: node --experimental-websocket browser_suite.js <chromium> <profile-dir> <base-url>
//        <administrator's password> <snmp agent host:port> <community> <role to set> <limit ms>
const { execFileSync } = require("child_process");
const devtools = require("../support/devtools.js");
const [chromium, profile, base, password, agent, community, role, limit] = process.argv.slice(2);

const ROLE = "1.3.6.1.4.1.94761.11.2.2.6.0";  // vltHoSystemRole
const ALARM_RISING = "1.3.6.1.4.1.94761.10.2.2.2.1.7";  // vltMeAlarmRisingThreshold
const AGENT = "/webagent/webagent/";

// A net-snmp client's values, one a line ("" when it failed).
function snmp(tool, oid) {
  try {
    return execFileSync("/usr/bin/" + tool, ["-v2c", "-c", community, "-Oqv", "-t", "2", "-r", "1", agent, oid],
      { env: { ...process.env, MIBS: "" }, timeout: 15000, encoding: "utf8" }).trim();
  } catch (e) {
    return "";
  }
}
const unquote = (v) => v.replace(/^"(.*)"$/, "$1");
// The alarm rows' rising levels, but the blank row's 0 at the next free index.
const risingLevels = () => snmp("snmpwalk", ALARM_RISING).split("\n").filter((v) => v != "" && v != "0").join(",");

devtools.run(chromium, profile, base, async (page) => {
  const { evaluate, until, loaded, open, text, fill } = page;
  const show = (step, value) => console.log(step + ": " + value);
  const submit = (form) => loaded("document.querySelector(" + JSON.stringify(form) + ").requestSubmit(); true");
  // The alarm rows the thresholds page lists: "description rising falling" each.
  const alarmRows = () => evaluate("Array.from(document.querySelectorAll('#alarms tr')).map((tr) => " +
    "Array.from(tr.cells).map((td) => td.textContent)).filter((c) => c.length > 3)" +
    ".map((c) => c[1] + ' ' + c[2] + ' ' + c[3]).join('; ')");

  show("home", (await open("/")) + " " + (await text("who")));
  show("agents", await evaluate("Array.from(document.querySelectorAll('#agents a')).map((a) => " +
    "a.textContent + ' ' + a.getAttribute('href')).join('; ')"));

  // Logs in on the login page that is showing; the path the browser then lands on.
  const login = async () => {
    await fill({ user: "administrator", password: password });
    await evaluate("document.getElementById('login').requestSubmit(); true");
    await until("location.pathname != '/vltlogin.htm' && document.readyState == 'complete'", 60000);
    return evaluate("location.pathname");
  };
  await open("/vltlogin.htm");
  show("login", (await login()) + " " + (await text("who")));

  show("agent home", (await open(AGENT + "index.tpl")) + " " + (await text("sysName")));
  show("host name", await text("vltHoName"));
  show("host name snmp", unquote(snmp("snmpget", "1.3.6.1.4.1.94761.11.2.2.1.0")));
  show("host page", (await open(AGENT + "host.tpl")) + " file systems " +
    (await evaluate("typeof vltHoFileSysEntry == 'undefined' ? 'none' : vltHoFileSysEntry.length")));
  show("help", (await open(AGENT + "help.tpl")) + " " + (await evaluate("document.title")));

  await open(AGENT + "settings.tpl");
  const roleForm = "form:has(input[name=SNMPSET])";
  await fill({ vltHoSystemRole: role }, roleForm);
  show("role form", (await submit(roleForm)) + " " +
    (await evaluate("document.querySelector('input[name=vltHoSystemRole]').value")));
  // The host agent applies the value on its next pass.
  let got = "";
  for (let t = 0; t < 30000 && got != role; t += 500) {
    got = unquote(snmp("snmpget", ROLE));
    if (got != role) await devtools.sleep(500);
  }
  show("role snmp", got);
  // The home page shows what the agent's data cache holds: the new role once the value the
  // settings page read back (perhaps before the host agent applied it) has aged out.
  let home = "";
  for (let t = 0; t < 60000; t += 1000) {
    home = (await open(AGENT + "index.tpl")) + " " + (await text("vltHoSystemRole"));
    if (home.endsWith(" " + role)) break;
    await devtools.sleep(1000);
  }
  show("role home", home);

  const before = risingLevels();
  show("alarms before", before);
  await open(AGENT + "thresholds.tpl");
  const disk = await evaluate("document.getElementById('fs-index').options[0].textContent");
  await fill({ WARNING: "80", CRITICAL: "90" }, "form:has(input[name=DISKSPACE])");
  show("threshold set", (await submit("form:has(input[name=DISKSPACE])")) + " " + (await alarmRows()));
  show("threshold disk", disk);
  show("alarms set", risingLevels());
  await open(AGENT + "thresholds.tpl");
  await fill({ WARNING: "", CRITICAL: "" }, "form:has(input[name=DISKSPACE])");
  show("threshold cleared", (await submit("form:has(input[name=DISKSPACE])")) + " " + (await alarmRows()));
  show("alarms after", risingLevels());

  show("logout", (await open("/vltlogout.htm")) + " " + (await text("who")));
  show("settings after logout", await open(AGENT + "settings.tpl"));
  show("login again", await login());
}, parseInt(limit));
