<header>
<h1>Veltra Management Agents: <!vltHoName></h1>
<p><!sysDescr></p>
</header>
<nav>
<!#extensions>
</nav>
