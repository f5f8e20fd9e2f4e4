<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<title>Veltra 管理エージェント: <!sysName></title>
<style>
<!#/style.css>
</style>
</head>
<body>
<header>
<h1>Veltra 管理エージェント: <!sysName></h1>
<p><!sysDescr></p>
</header>
<nav>
<!#extensions>
</nav>

<main>
<section>
<h2>システムの概要</h2>
<table>
<tr><th>システム名</th><td id="sysName"><!sysName></td></tr>
<tr><th>説明</th><td id="sysDescr"><!sysDescr></td></tr>
<tr><th>稼働時間</th><td id="sysUpTime"><!sysUpTime></td></tr>
<tr><th>連絡先</th><td id="sysContact"><!sysContact></td></tr>
<tr><th>設置場所</th><td id="sysLocation"><!sysLocation></td></tr>
</table>
</section>
<section>
<h2>ホスト</h2>
<table>
<tr><th>ホスト名</th><td id="vltHoName"><!vltHoName></td></tr>
<tr><th>オペレーティングシステム</th><td id="vltHoOsType"><!vltHoOsType></td></tr>
<tr><th>バージョン</th><td id="vltHoVersion"><!vltHoVersion></td></tr>
<tr><th>説明</th><td id="vltHoDesc"><!vltHoDesc></td></tr>
<tr><th>Telnet</th><td id="vltHoTelnet"><!vltHoTelnet></td></tr>
<tr><th>システムの役割</th><td id="vltHoSystemRole"><!vltHoSystemRole></td></tr>
<tr><th>役割の詳細</th><td id="vltHoSystemRoleDetail"><!vltHoSystemRoleDetail></td></tr>
</table>
</section>
<section>
<h2>メモリ</h2>
<table>
<tr><th>物理メモリ (KB)</th><td class="num" id="vltHoPhysicalMemorySize"><!vltHoPhysicalMemorySize></td></tr>
<tr><th>空き物理メモリ (KB)</th><td class="num" id="vltHoPhysicalMemoryFree"><!vltHoPhysicalMemoryFree></td></tr>
</table>
<p class="note">ファイルシステム、CPU 使用率、ソフトウェアのバージョンは<a href="/webagent/webagent/host.tpl">ホストのページ</a>にあります。</p>
</section>
</main>
</body>
</html>
