<a href="/webagent/webagent/help.tpl">Help</a>
<a href="/">Server home</a>
