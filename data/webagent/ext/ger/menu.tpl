<a href="/webagent/webagent/help.tpl">Hilfe</a>
<a href="/">Server-Startseite</a>
