<header>
<h1>Veltra Management Agents: <!sysName></h1>
<p><!sysDescr></p>
</header>
<nav>
<!#extensions>
</nav>
