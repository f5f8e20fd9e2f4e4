<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<title>Formular nicht angenommen</title>
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>Das Formular wurde nicht angenommen</h1>
<p>Die gesendeten Werte konnten nicht alle gesetzt werden: ein Wert liegt außerhalb des Bereichs, Ihnen fehlt das Recht zur Änderung, oder der Agent lehnt ihn ab. Vor dem Fehler gesetzte Werte bleiben gesetzt.</p>
<p><a href="javascript:history.back()">Zurück</a> | <a href="/webagent/webagent/index.tpl">Startseite</a></p>
</body>
</html>
