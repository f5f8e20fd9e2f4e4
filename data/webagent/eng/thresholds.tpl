<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Thresholds: <!sysName></title>
<style>
<!#/style.css>
</style>
<script>
<!#/table.js>
<!vltHoFileSysEntry>
<!vltMeAlarmEntry>
</script>
</head>
<body>
<!#header.tpl>
<main>
<section>
<h2>Disk-space thresholds</h2>
<p>An alarm is raised when the used space of a file system reaches the warning or the
critical level (in percent). Leave both levels empty to remove the thresholds of a file system.</p>
<form method="post" action="/webagent/webagent/thresholds.tpl">
<input type="hidden" name="DISKSPACE" value="1">
<p><label>File system <select name="INDEX" id="fs-index"></select></label></p>
<p><label>Warning at (%) <input type="text" name="WARNING" size="4"></label></p>
<p><label>Critical at (%) <input type="text" name="CRITICAL" size="4"></label></p>
<p><label>Check every (seconds) <input type="text" name="INTERVAL" size="6" value="300"></label></p>
<p><button type="submit" id="disk-set">Set</button></p>
</form>
</section>
<section>
<h2>Alarm rows</h2>
<table>
<thead><tr><th>Row</th><th>Description</th><th>Rising</th><th>Falling</th><th>Interval</th><th>Severity</th><th>Status</th><th>Owner</th></tr></thead>
<tbody id="alarms"></tbody>
</table>
</section>
</main>
<script>
vltHoFileSysEntry.forEach(function (r) {
  var option = document.createElement('option');
  option.value = r.tableRowIndex;
  option.innerHTML = r.vltHoFileSysDesc;
  document.getElementById('fs-index').appendChild(option);
});
if ((<!vltMeAlarmEntry.access> & 2) == 0) document.getElementById('disk-set').disabled = true;
fillTable('alarms', vltMeAlarmEntry, function (r) {
  return [r.vltMeAlarmIndex, r.vltMeAlarmExtendedDescription, r.vltMeAlarmRisingThreshold,
          r.vltMeAlarmFallingThreshold, r.vltMeAlarmInterval, r.vltMeAlarmSeverity,
          r.vltMeAlarmStatus, r.vltMeAlarmOwner];
});
</script>
</body>
</html>
