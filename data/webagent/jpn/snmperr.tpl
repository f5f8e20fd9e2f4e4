<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<title>SNMP エラー</title>
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>管理データを読み取れません</h1>
<p>Web エージェントはローカルのマスターエージェントへの SNMP セッションを開けませんでした。snmpd が動作していること、snmpd.conf が Web エージェントにローカルのコミュニティを与えていることを確認してから、もう一度お試しください。</p>
<p><a href="/webagent/webagent/index.tpl">再試行</a> | <a href="/">サーバーのホーム</a></p>
</body>
</html>
