<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Form not accepted</title>
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>The form was not accepted</h1>
<p>The values sent could not all be set: a value may be out of range, you may not have the right
to change it, or the agent may refuse it. Values set before the failure stay set.</p>
<p><a href="javascript:history.back()">Back</a> | <a href="/webagent/webagent/index.tpl">Home</a></p>
</body>
</html>
