<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Help: Veltra Management Agents</title>
<style>
<!#/style.css>
</style>
</head>
<body>
<!#header.tpl>
<main>
<section>
<h2>The agent's pages</h2>
<table>
<tr><th><a href="/webagent/webagent/index.tpl">Home</a></th><td>The system summary of SNMP's system group and the identity of this host: its name, operating system, description and role.</td></tr>
<tr><th><a href="/webagent/webagent/host.tpl">Host</a></th><td>Memory, every mounted file system with its size and use, the use of each processor averaged over 1, 5, 30 and 60 minutes, and the installed software with its versions.</td></tr>
<tr><th><a href="/webagent/webagent/settings.tpl">Settings</a></th><td>The system role of this host and the agent's data cache. See <a href="/webagent/webagent/helpforms.tpl">the forms</a>.</td></tr>
<tr><th><a href="/webagent/webagent/thresholds.tpl">Thresholds</a></th><td>Disk-space warning and critical levels per file system, and the rows of the alarm table that hold them.</td></tr>
</table>
</section>
<section>
<h2>Where the values come from</h2>
<p>Every value is read over SNMP from the local master agent, which asks the host agent through
the peer manager. The values are kept for a while (one minute unless the agent was started with
another period); switch the cache off on the settings page to read everything anew.</p>
<p>What you may see and change follows the rights of your login: a page whose data you may not
read sends you to the login page.</p>
</section>
</main>
</body>
</html>
