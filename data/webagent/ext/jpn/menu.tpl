<a href="/webagent/webagent/help.tpl">ヘルプ</a>
<a href="/">サーバーのホーム</a>
