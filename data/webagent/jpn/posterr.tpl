<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<title>フォームは受け付けられませんでした</title>
</head>
<body style="font-family: sans-serif; margin: 2em;">
<h1>フォームは受け付けられませんでした</h1>
<p>送信された値をすべて設定することはできませんでした。値が範囲外であるか、変更する権限がないか、エージェントが拒否しました。失敗の前に設定された値はそのまま残ります。</p>
<p><a href="javascript:history.back()">戻る</a> | <a href="/webagent/webagent/index.tpl">ホーム</a></p>
</body>
</html>
