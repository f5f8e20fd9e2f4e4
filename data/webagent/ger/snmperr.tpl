<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<title>SNMP-Fehler</title>
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>Die Verwaltungsdaten können nicht gelesen werden</h1>
<p>Der Web-Agent konnte keine SNMP-Sitzung zum lokalen Master-Agenten öffnen. Prüfen Sie, ob snmpd läuft und ob seine snmpd.conf dem Web-Agenten eine lokale Community gibt, und versuchen Sie es erneut.</p>
<p><a href="/webagent/webagent/index.tpl">Erneut versuchen</a> | <a href="/">Server-Startseite</a></p>
</body>
</html>
