// MD5 (RFC 1321) of a text's UTF-8 bytes as 32 upper-case hexadecimal digits, and the session
// cookie tokens the server's login and options pages build from it. The password never leaves
// the browser: only digests of "name:password" are combined with the cookie.
var VltMd5 = (function () {
  // Per-round shift amounts and the constants floor(abs(sin(i + 1)) * 2^32).
  var S = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
  var K = [];
  for (var i = 0; i < 64; i++) K[i] = Math.floor(Math.abs(Math.sin(i + 1)) * 4294967296) | 0;

  function utf8(text) {
    var bytes = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xDC00 && d <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
          i++;
        }
      }
      if (c < 0x80) bytes.push(c);
      else if (c < 0x800) bytes.push(0xC0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) bytes.push(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else bytes.push(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return bytes;
  }

  function rotl(x, n) { return (x << n) | (x >>> (32 - n)); }

  function digest(bytes) {
    var length = bytes.length;
    // Padding: a 1 bit, zeros to 56 bytes modulo 64, then the bit length, low word first.
    var padded = bytes.slice();
    padded.push(0x80);
    while (padded.length % 64 != 56) padded.push(0);
    var bits = length * 8;
    var low = bits >>> 0, high = Math.floor(bits / 4294967296) >>> 0;
    for (var b = 0; b < 4; b++) padded.push((low >>> (8 * b)) & 255);
    for (b = 0; b < 4; b++) padded.push((high >>> (8 * b)) & 255);

    var a0 = 0x67452301, b0 = 0xEFCDAB89 | 0, c0 = 0x98BADCFE | 0, d0 = 0x10325476;
    var M = new Array(16);
    for (var at = 0; at < padded.length; at += 64) {
      for (var j = 0; j < 16; j++) {
        var o = at + j * 4;
        M[j] = padded[o] | (padded[o + 1] << 8) | (padded[o + 2] << 16) | (padded[o + 3] << 24);
      }
      var A = a0, B = b0, C = c0, D = d0;
      for (var r = 0; r < 64; r++) {
        var F, g;
        if (r < 16) { F = (B & C) | (~B & D); g = r; }
        else if (r < 32) { F = (D & B) | (~D & C); g = (5 * r + 1) % 16; }
        else if (r < 48) { F = B ^ C ^ D; g = (3 * r + 5) % 16; }
        else { F = C ^ (B | ~D); g = (7 * r) % 16; }
        var shift = S[(r >> 4) * 4 + (r % 4)];
        var t = D;
        D = C;
        C = B;
        B = (B + rotl((A + F + K[r] + M[g]) | 0, shift)) | 0;
        A = t;
      }
      a0 = (a0 + A) | 0; b0 = (b0 + B) | 0; c0 = (c0 + C) | 0; d0 = (d0 + D) | 0;
    }
    var hex = "";
    var words = [a0, b0, c0, d0];
    for (var w = 0; w < 4; w++)
      for (b = 0; b < 4; b++) {
        var v = (words[w] >>> (8 * b)) & 255;
        hex += (v < 16 ? "0" : "") + v.toString(16).toUpperCase();
      }
    return hex;
  }

  function hex(text) { return digest(utf8(String(text))); }

  // The session cookie "Veltra-WBSD=" of this page, or "" (fallback: the one the page was built
  // with).
  function sessionCookie(fallback) {
    var parts = document.cookie.split(";");
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i].replace(/^\s+/, "");
      if (p.indexOf("Veltra-WBSD=") == 0) return p;
    }
    return fallback || "";
  }

  // The login cookie (type 0002): the first 32 characters and the 32 token digits of the
  // session cookie, and the proof over those 68 characters, the user and MD5("user:password").
  function loginCookie(cookie, user, password) {
    if (cookie.length < 68) return "";
    var head = cookie.substring(0, 32) + "0002" + cookie.substring(36, 68);
    return head + hex(head + user + hex(user + ":" + password));
  }

  // The digits of two hashes combined by exclusive or, as upper-case digits.
  function scramble(hash, key) {
    var out = "";
    for (var i = 0; i < 32; i++)
      out += (parseInt(hash.charAt(i), 16) ^ parseInt(key.charAt(i), 16)).toString(16).toUpperCase();
    return out;
  }

  // The password-change cookie (type 0004) of the administrator admin (whose password is
  // current) for account's new password: the base token, the new hash scrambled with the
  // administrator's, and the checksum over both.
  function passwordCookie(cookie, admin, current, account, password) {
    if (cookie.length < 68) return "";
    var key = hex(admin + ":" + current);
    var scrambled = scramble(hex(account + ":" + password), key);
    var checksum = hex(key + scrambled).substring(0, 8);
    return cookie.substring(0, 32) + "0004" + cookie.substring(36, 68) + scrambled + checksum;
  }

  return { hex: hex, sessionCookie: sessionCookie, loginCookie: loginCookie,
           passwordCookie: passwordCookie };
})();
if (typeof module !== "undefined") module.exports = VltMd5;
