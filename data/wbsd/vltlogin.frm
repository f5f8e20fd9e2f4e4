<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>Log in</title>
<style>
<!#vltstyle.css>
</style>
</head>
<body>
<header>
<img src="/webhead.gif" alt="" width="40" height="40">
<h1><!=LoginToServer=vltpdmsg>Login to HTTP Server<!/LoginToServer></h1>
</header>
<nav aria-label="Server"><a href="/">Home</a></nav>
<main>
<p id="who"></p>
<form id="login" autocomplete="off">
<label for="user">User name</label>
<input type="text" id="user" name="user" required autofocus>
<label for="password">Password</label>
<input type="password" id="password" name="password">
<br>
<button type="submit">Log in</button>
</form>
<p id="message" class="message" role="status" aria-live="polite"></p>
<noscript><p class="error">Logging in needs scripts: the password is proven by a script and never sent.</p></noscript>
</main>
<script>
<!#vltmd5.js>
</script>
<script>
var UserName = "<!.StringUserAccountName>";
var SessionKey = "<!.StringSessionKey>";
var RedirectUrl = "<!.StringRedirectUrl>";
var RedirectQueryString = "<!.StringRedirectQueryString>";

// Where the browser goes after the login: a path on this server only.
function nextPage() {
  var url = RedirectUrl;
  if (/^vltlog(in|out)\.htm/i.test(url) || /^[\/\\]/.test(url) || /^[a-z][a-z0-9+.-]*:/i.test(url)) url = "";
  var query = RedirectQueryString.replace(/\+/g, " ");
  // The query travels escaped once more than a query ('&' and '=' as %2526 and %253D).
  for (var n = 0; n < 2 && /%25|%26|%3D/i.test(query); n++) query = decodeURIComponent(query);
  return "/" + url + (query != "" ? "?" + query : "");
}

(function () {
  if (UserName != "" && UserName != "anonymous" && UserName != "login in progress...")
    document.getElementById("who").textContent = "Logged in as " + UserName + ".";
  var message = document.getElementById("message");
  // A request of the page that leaves while the login cookie is set (an image, say) carries it
  // without the user's name and is answered with a new anonymous session, whose cookie may
  // replace the logged-in one: the login is then proven again, a few times at most.
  function attempt(user, password, tries) {
    var cookie = VltMd5.loginCookie(VltMd5.sessionCookie(SessionKey), user, password);
    if (cookie == "") {
      message.textContent = "The session cookie is missing: allow cookies for this server.";
      message.className = "message error";
      return;
    }
    document.cookie = cookie + "; path=/";
    var request = new XMLHttpRequest();
    request.open("GET", "/Proxy/LoginResponse", true);
    request.setRequestHeader("Veltra-WBEM-UserName", user);
    request.onload = function () {
      if (request.status == 200) {
        var now = VltMd5.sessionCookie("");
        if (now.substring(20, 24) != cookie.substring(20, 24) && tries > 1) {
          attempt(user, password, tries - 1);
          return;
        }
        message.textContent = "Logged in.";
        window.location.href = nextPage();
      } else {
        message.textContent = "Login failed: check the user name and the password.";
        message.className = "message error";
        document.getElementById("password").value = "";
        document.getElementById("password").focus();
      }
    };
    request.onerror = function () {
      message.textContent = "The server did not answer.";
      message.className = "message error";
    };
    request.send();
  }
  document.getElementById("login").addEventListener("submit", function (event) {
    event.preventDefault();
    message.className = "message";
    message.textContent = "Logging in...";
    attempt(document.getElementById("user").value, document.getElementById("password").value, 3);
  });
})();
</script>
</body>
</html>
