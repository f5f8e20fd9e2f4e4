<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<title>Veltra-Verwaltungsagenten: <!sysName></title>
<style>
<!#/style.css>
</style>
</head>
<body>
<header>
<h1>Veltra-Verwaltungsagenten: <!sysName></h1>
<p><!sysDescr></p>
</header>
<nav>
<!#extensions>
</nav>

<main>
<section>
<h2>Systemübersicht</h2>
<table>
<tr><th>Systemname</th><td id="sysName"><!sysName></td></tr>
<tr><th>Beschreibung</th><td id="sysDescr"><!sysDescr></td></tr>
<tr><th>Laufzeit</th><td id="sysUpTime"><!sysUpTime></td></tr>
<tr><th>Kontakt</th><td id="sysContact"><!sysContact></td></tr>
<tr><th>Standort</th><td id="sysLocation"><!sysLocation></td></tr>
</table>
</section>
<section>
<h2>Rechner</h2>
<table>
<tr><th>Rechnername</th><td id="vltHoName"><!vltHoName></td></tr>
<tr><th>Betriebssystem</th><td id="vltHoOsType"><!vltHoOsType></td></tr>
<tr><th>Version</th><td id="vltHoVersion"><!vltHoVersion></td></tr>
<tr><th>Beschreibung</th><td id="vltHoDesc"><!vltHoDesc></td></tr>
<tr><th>Telnet</th><td id="vltHoTelnet"><!vltHoTelnet></td></tr>
<tr><th>Systemrolle</th><td id="vltHoSystemRole"><!vltHoSystemRole></td></tr>
<tr><th>Rollendetails</th><td id="vltHoSystemRoleDetail"><!vltHoSystemRoleDetail></td></tr>
</table>
</section>
<section>
<h2>Speicher</h2>
<table>
<tr><th>Physischer Speicher (KB)</th><td class="num" id="vltHoPhysicalMemorySize"><!vltHoPhysicalMemorySize></td></tr>
<tr><th>Freier physischer Speicher (KB)</th><td class="num" id="vltHoPhysicalMemoryFree"><!vltHoPhysicalMemoryFree></td></tr>
</table>
<p class="note">Dateisysteme, Prozessorauslastung und Softwareversionen zeigt die <a href="/webagent/webagent/host.tpl">Rechnerseite</a>.</p>
</section>
</main>
</body>
</html>
