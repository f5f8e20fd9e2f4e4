<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Host: <!sysName></title>
<style>
<!#/style.css>
</style>
<script>
<!#/table.js>
<!vltHoFileSysEntry>
<!vltHoCpuUtilEntry>
<!vltHoSwVerEntry>
</script>
</head>
<body>
<!#header.tpl>
<main>
<section>
<h2>Memory</h2>
<table>
<tr><th>Physical memory (KB)</th><td class="num" id="vltHoPhysicalMemorySize"><!vltHoPhysicalMemorySize></td></tr>
<tr><th>Physical memory free (KB)</th><td class="num" id="vltHoPhysicalMemoryFree"><!vltHoPhysicalMemoryFree></td></tr>
<tr><th>Paging memory (KB)</th><td class="num" id="vltHoPagingMemorySize"><!vltHoPagingMemorySize></td></tr>
<tr><th>Paging memory free (KB)</th><td class="num" id="vltHoPagingMemoryFree"><!vltHoPagingMemoryFree></td></tr>
</table>
</section>
<section>
<h2>File systems</h2>
<table>
<thead><tr><th>Mounted on</th><th>Size (MB)</th><th>Used (MB)</th><th>Used</th><th></th></tr></thead>
<tbody id="filesystems"></tbody>
</table>
</section>
<section>
<h2>CPU use</h2>
<table>
<thead><tr><th>Processor</th><th>1 minute</th><th>5 minutes</th><th>30 minutes</th><th>60 minutes</th></tr></thead>
<tbody id="cpus"></tbody>
</table>
</section>
<section>
<h2>Software versions</h2>
<table>
<thead><tr><th>Name</th><th>Description</th><th>Version</th><th>Date</th><th>Location</th></tr></thead>
<tbody id="software"></tbody>
</table>
</section>
</main>
<script>
fillTable('filesystems', vltHoFileSysEntry, function (r) {
  var bar = '<span class="bar" style="width:' + Math.round(Number(r.vltHoFileSysPercentSpaceUsed)) + 'px"></span>';
  return [r.vltHoFileSysDesc, r.vltHoFileSysSpaceTotal, r.vltHoFileSysSpaceUsed,
          r.vltHoFileSysPercentSpaceUsed + ' %', bar];
});
function percent(v) {
  return Number(v) >= 0 ? v + ' %' : 'not yet';
}
fillTable('cpus', vltHoCpuUtilEntry, function (r) {
  return [r.vltHoCpuUtilUnitIndex, percent(r.vltHoCpuUtilMin), percent(r.vltHoCpuUtilFiveMin),
          percent(r.vltHoCpuUtilThirtyMin), percent(r.vltHoCpuUtilHour)];
});
fillTable('software', vltHoSwVerEntry, function (r) {
  return [r.vltHoSwVerName, r.vltHoSwVerDescription, r.vltHoSwVerVersion, r.vltHoSwVerDate,
          r.vltHoSwVerLocation];
});
</script>
</body>
</html>
