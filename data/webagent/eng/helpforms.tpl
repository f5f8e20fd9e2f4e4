<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Help: the forms</title>
<style>
<!#/style.css>
</style>
</head>
<body>
<!#header.tpl>
<main>
<section>
<h2>System role</h2>
<p>The role names what this server is used for (up to 64 characters), the detail says more (up
to 255). Both are kept by the host agent across restarts. Setting them needs the right to write
host data and a read-write community for the agent in snmpd.conf.</p>
</section>
<section>
<h2>Data cache</h2>
<p>Cache on keeps the values read for the cache period; cache off drops the kept values and
reads every value anew for each page.</p>
</section>
<section>
<h2>Disk-space thresholds</h2>
<p>Choose a file system and give the warning and critical levels in percent of used space. The
critical level lies between 3 and 99, the warning level at least 3 below it. Each level becomes
one row of the alarm table; an alarm is cleared again 2 points below its level. Leave both
levels empty to remove the rows of that file system.</p>
<p><a href="/webagent/webagent/help.tpl">Back to the help</a></p>
</section>
</main>
</body>
</html>
