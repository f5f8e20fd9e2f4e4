<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>Web-Based Management</title>
<style>
<!#vltstyle.css>
</style>
</head>
<body>
<header>
<img src="/webhead.gif" alt="" width="40" height="40">
<h1><!=HomePage=vltpdmsg>Veltra Web-Based Management Home Page<!/HomePage></h1>
</header>
<nav aria-label="Server">
<a href="/">Home</a>
<a href="/vltlogin.htm" id="login">Log in</a>
<a href="/vltopts.htm">Options</a>
<a href="/vltdev.htm">Device</a>
<a href="/vltlogout.htm" id="logout">Log out</a>
</nav>
<main>
<p id="who" aria-live="polite"></p>
<h2>Management agents</h2>
<ul id="agents"></ul>
<noscript><p>This page lists the management agents with a script; turn scripts on to see them.</p></noscript>
</main>
<script>
<!.ObjectIsapiExtension>
var UserName = "<!.StringUserAccountName>";
var UserGroup = "<!.StringUserAccountGroup>";
var SystemName = "<!.StringSystemName>";

(function () {
  var who = document.getElementById("who");
  if (SystemName != "") document.title = SystemName + " - Web-Based Management";
  if (UserName == "" || UserName == "anonymous") {
    who.textContent = "You are not logged in.";
    document.getElementById("logout").hidden = true;
  } else {
    who.textContent = "Logged in as " + UserName + " (" + UserGroup + ").";
    document.getElementById("login").hidden = true;
  }
  // The registered extensions other than this server's own, unless hidden; a description is
  // shown as text (it may hold markup of the extension's own pages).
  var list = document.getElementById("agents");
  var count = typeof IsapiExtensionCount == "undefined" ? 0 : IsapiExtensionCount;
  var shown = 0;
  for (var i = 0; i < count; i++) {
    var e = IsapiExtension[i];
    if (e.Name.length <= 1 || (e.Flags & 2) != 0) continue;
    var item = document.createElement("li");
    var link = document.createElement("a");
    link.href = e.Name + "/";
    link.textContent = e.Name.substring(1);
    item.appendChild(link);
    var text = new DOMParser().parseFromString(e.Description, "text/html").body.textContent;
    if (text) item.appendChild(document.createTextNode(" - " + text));
    list.appendChild(item);
    shown++;
  }
  if (shown == 0) {
    var none = document.createElement("li");
    none.textContent = "No management agents are registered.";
    list.appendChild(none);
  }
})();
</script>
</body>
</html>
