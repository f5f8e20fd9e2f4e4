<a href="/webagent/webagent/index.tpl">Home</a>
<a href="/webagent/webagent/host.tpl">Host</a>
<a href="/webagent/webagent/settings.tpl">Settings</a>
<a href="/webagent/webagent/thresholds.tpl">Thresholds</a>
