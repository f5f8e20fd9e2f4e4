<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>Options</title>
<style>
<!#vltstyle.css>
</style>
</head>
<body>
<header>
<img src="/webhead.gif" alt="" width="40" height="40">
<h1>HTTP Server Options</h1>
</header>
<nav aria-label="Server">
<a href="/">Home</a>
<a href="/vltdev.htm">Device</a>
<a href="/vltlogout.htm">Log out</a>
</nav>
<main>
<p id="who"></p>
<section aria-labelledby="settings">
<h2 id="settings">Settings</h2>
<p>Server version <!.StringWorkingSet=HTTPServerVersion>.</p>
<form method="get" action="/vltopts.htm">
<fieldset>
<legend>Logins</legend>
<label><input type="radio" name="LoginRequired" value="no" id="anonymous"> Anonymous access allowed</label>
<label><input type="radio" name="LoginRequired" value="yes" id="required"> Login required</label>
</fieldset>
<label for="days">Days a login is kept</label>
<input type="text" id="days" name="UserExpirationDays" inputmode="numeric" value="<!.StringUserExpirationDays>">
<br>
<button type="submit">Apply</button>
</form>
</section>
<section aria-labelledby="change">
<h2 id="change">Change a password</h2>
<p>Only the administrator can change passwords; the passwords never leave this page.</p>
<form id="password">
<label for="account">Account</label>
<input type="text" id="account" required value="administrator">
<label for="current">Administrator's current password</label>
<input type="password" id="current" required>
<label for="new1">New password</label>
<input type="password" id="new1" required>
<label for="new2">New password again</label>
<input type="password" id="new2" required>
<br>
<button type="submit">Change password</button>
</form>
<p id="message" class="message" role="status" aria-live="polite"></p>
</section>
</main>
<script>
<!#vltmd5.js>
</script>
<script>
<!.VariablesProxyConfiguration>
var UserName = "<!.StringUserAccountName>";
var UserGroup = "<!.StringUserAccountGroup>";
var SessionKey = "<!.StringSessionKey>";

(function () {
  document.getElementById(ProxyConfigurationLoginRequired == "yes" ? "required" : "anonymous").checked = true;
  document.getElementById("who").textContent =
      UserName == "" || UserName == "anonymous" ? "You are not logged in." : "Logged in as " + UserName + " (" + UserGroup + ").";
  var message = document.getElementById("message");
  function say(text, error) {
    message.textContent = text;
    message.className = error ? "message error" : "message";
  }
  document.getElementById("password").addEventListener("submit", function (event) {
    event.preventDefault();
    var account = document.getElementById("account").value;
    var current = document.getElementById("current").value;
    var new1 = document.getElementById("new1").value;
    if (new1 != document.getElementById("new2").value) {
      say("The two new passwords differ.", true);
      return;
    }
    if (UserGroup != "administrator") {
      say("Log in as the administrator first.", true);
      return;
    }
    var cookie = VltMd5.passwordCookie(VltMd5.sessionCookie(SessionKey), UserName, current, account, new1);
    if (cookie == "") {
      say("The session cookie is missing: allow cookies for this server.", true);
      return;
    }
    document.cookie = cookie + "; path=/";
    var request = new XMLHttpRequest();
    request.open("GET", "/Proxy/Version", true);
    request.setRequestHeader("Veltra-WBEM-AccountName", account);
    request.onload = function () {
      document.getElementById("current").value = "";
      document.getElementById("new1").value = "";
      document.getElementById("new2").value = "";
      say("The password change for " + account + " was sent. Log out and log in with the new password to confirm it.", false);
    };
    request.onerror = function () { say("The server did not answer.", true); };
    request.send();
  });
})();
</script>
</body>
</html>
