<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Settings: <!sysName></title>
<style>
<!#/style.css>
</style>
</head>
<body>
<!#header.tpl>
<main>
<section>
<h2>System role</h2>
<form method="post" action="/webagent/webagent/settings.tpl">
<input type="hidden" name="SNMPSET" value="1">
<p><label>Role <input type="text" name="vltHoSystemRole" maxlength="64" value="<!vltHoSystemRole>"></label></p>
<p><label>Detail <input type="text" name="vltHoSystemRoleDetail" maxlength="255" value="<!vltHoSystemRoleDetail>"></label></p>
<p><button type="submit" id="role-set">Set</button></p>
</form>
<p class="note" id="role-note">Changing the role needs the right to write host data.</p>
</section>
<section>
<h2>Data cache</h2>
<p>The agent keeps the values it read for a short while, so that pages load fast.
Switching the cache off makes every page ask the agents anew.</p>
<form method="post" action="/webagent/webagent/settings.tpl">
<p><button type="submit" name="CACHE" value="ON">Cache on</button>
<button type="submit" name="CACHE" value="OFF">Cache off</button></p>
</form>
</section>
</main>
<script>
if ((<!vltHoSystemRole.access> & 2) == 0) {
  document.getElementById('role-set').disabled = true;
  document.getElementById('role-note').textContent = 'You may read the role but not change it.';
}
</script>
</body>
</html>
