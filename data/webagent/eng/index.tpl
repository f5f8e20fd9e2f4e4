<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Veltra Management Agents: <!sysName></title>
<style>
<!#/style.css>
</style>
</head>
<body>
<!#header.tpl>
<main>
<section>
<h2>System summary</h2>
<table>
<tr><th>System name</th><td id="sysName"><!sysName></td></tr>
<tr><th>Description</th><td id="sysDescr"><!sysDescr></td></tr>
<tr><th>Up time</th><td id="sysUpTime"><!sysUpTime></td></tr>
<tr><th>Contact</th><td id="sysContact"><!sysContact></td></tr>
<tr><th>Location</th><td id="sysLocation"><!sysLocation></td></tr>
</table>
</section>
<section>
<h2>Host identity</h2>
<table>
<tr><th>Host name</th><td id="vltHoName"><!vltHoName></td></tr>
<tr><th>Operating system</th><td id="vltHoOsType"><!vltHoOsType></td></tr>
<tr><th>Version</th><td id="vltHoVersion"><!vltHoVersion></td></tr>
<tr><th>Description</th><td id="vltHoDesc"><!vltHoDesc></td></tr>
<tr><th>Telnet</th><td id="vltHoTelnet"><!vltHoTelnet></td></tr>
<tr><th>System role</th><td id="vltHoSystemRole"><!vltHoSystemRole></td></tr>
<tr><th>Role detail</th><td id="vltHoSystemRoleDetail"><!vltHoSystemRoleDetail></td></tr>
</table>
</section>
<section>
<h2>Memory</h2>
<table>
<tr><th>Physical memory (KB)</th><td class="num" id="vltHoPhysicalMemorySize"><!vltHoPhysicalMemorySize></td></tr>
<tr><th>Physical memory free (KB)</th><td class="num" id="vltHoPhysicalMemoryFree"><!vltHoPhysicalMemoryFree></td></tr>
</table>
<p class="note">File systems, CPU use and software versions are on the <a href="/webagent/webagent/host.tpl">host page</a>.</p>
</section>
</main>
</body>
</html>
