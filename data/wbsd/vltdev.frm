<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>Device</title>
<style>
<!#vltstyle.css>
</style>
</head>
<body>
<header>
<img src="/webhead.gif" alt="" width="40" height="40">
<h1>Device</h1>
</header>
<nav aria-label="Server">
<a href="/">Home</a>
<a href="/vltopts.htm">Options</a>
</nav>
<main>
<table>
<caption>This server</caption>
<tbody id="facts"></tbody>
</table>
<h2>Device identification</h2>
<form method="get" action="/vltdev.htm">
<label for="device">Device id</label>
<input type="text" id="device" name="DeviceId">
<br>
<button type="submit">Set device id</button>
</form>
<p>The device id can be set once, by the administrator.</p>
</main>
<script>
<!.ObjectWorkingSet>
<!.ObjectIpAddresses>
(function () {
  var rows = [["System name", WorkingSet.SystemName], ["Device id", WorkingSet.DeviceId],
              ["Host name", WorkingSet.HostName], ["Address", WorkingSet.HostNetIp],
              ["Port", WorkingSet.Port], ["Management port", WorkingSet.WBEMPort]];
  var count = typeof NetworkIpAddressCount == "undefined" ? 0 : NetworkIpAddressCount;
  for (var i = 0; i < count; i++) rows.push(["Network address", NetworkIpAddresses[i].Address]);
  var body = document.getElementById("facts");
  for (var r = 0; r < rows.length; r++) {
    var tr = document.createElement("tr");
    var th = document.createElement("th");
    th.scope = "row";
    th.textContent = rows[r][0];
    var td = document.createElement("td");
    td.textContent = rows[r][1];
    tr.appendChild(th);
    tr.appendChild(td);
    body.appendChild(tr);
  }
  document.getElementById("device").value = WorkingSet.DeviceId;
})();
</script>
</body>
</html>
