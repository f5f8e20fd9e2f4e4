<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Veltra Management Agents</title>
<meta http-equiv="refresh" content="0; url=/webagent/webagent/index.tpl">
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>Veltra Management Agents</h1>
<p>The agent's pages are at <a href="/webagent/webagent/index.tpl">/webagent/webagent/index.tpl</a>.</p>
</body>
</html>
