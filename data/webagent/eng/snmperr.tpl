<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>SNMP error</title>
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>The management data cannot be read</h1>
<p>The web agent could not open its SNMP session to the local master agent. Check that snmpd is
running and that its snmpd.conf gives the web agent a local community, then try again.</p>
<p><a href="/webagent/webagent/index.tpl">Try again</a> | <a href="/">Server home</a></p>
</body>
</html>
