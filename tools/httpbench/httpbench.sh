#!/bin/sh
# httpbench.sh - requests per second of the test host serving a small static file, beside nginx
# serving the same file in the same run, both closing every connection.
#
# SYNOPSIS
#   tools/httpbench/httpbench.sh [build-dir]
#
# ENVIRONMENT
#   BENCH_SECONDS      length of each wrk run (default 10)
#   BENCH_CONNECTIONS  concurrent clients (default 50)
#   BENCH_THREADS      wrk threads (default 4)
#   BENCH_FILE_BYTES   size of the served file (default 1024)
#   BENCH_NGINX_WORKERS  nginx worker processes (default 1, nginx's own default; "auto" = one
#                      per core)
#   BENCH_URL          measure this URL, a file of BENCH_FILE_BYTES served by a server already
#                      running, instead of starting the test host
#
# Needs wrk and nginx (apt-get install wrk nginx); neither is needed by make test. Prints both
# rates and their ratio; exit status 0 when the ratio could be measured.
set -eu

build=${1:-build}
seconds=${BENCH_SECONDS:-10}
conns=${BENCH_CONNECTIONS:-50}
threads=${BENCH_THREADS:-4}
bytes=${BENCH_FILE_BYTES:-1024}
workers=${BENCH_NGINX_WORKERS:-1}
url=${BENCH_URL:-}
host_bin=$build/bin/wbso_testhost

for tool in wrk nginx; do
  command -v $tool >/dev/null 2>&1 || [ -x /usr/sbin/$tool ] || { echo "httpbench: $tool is not installed" >&2; exit 2; }
done
[ -n "$url" ] || [ -x "$host_bin" ] || { echo "httpbench: $host_bin not built" >&2; exit 2; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/sbx-httpbench-XXXXXX)
host_pid=
nginx_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A port nobody listens on: the kernel picks one, the socket is closed again at once.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

chmod 755 "$work"
mkdir -p "$work/www" "$work/suite" "$work/nginx"
head -c "$bytes" /dev/zero | tr '\0' 'x' > "$work/www/small.htm"
chmod -R a+rX "$work/www"

if [ -z "$url" ]; then
  host_port=$(free_port)
  SBX_ROOT="$work/suite" "$host_bin" -f 0 -p "$host_port" -w "$work/www" > "$work/host.out" 2> "$work/host.err" &
  host_pid=$!
  url=http://127.0.0.1:$host_port/small.htm
  ours_name="test host"
else
  ours_name="ours     "
fi

nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html htm; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" 2> "$work/nginx/stderr" &
nginx_pid=$!

theirs_url=http://127.0.0.1:$nginx_port/small.htm
# Both must answer before the runs start.
for u in "$url" "$theirs_url"; do
  i=0
  until curl -fsS -o /dev/null "$u" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "httpbench: nothing answers at $u" >&2; cat "$work/host.err" "$work/nginx/stderr" >&2 2>/dev/null; exit 1; }
    sleep 0.05
  done
done

rate() {
  wrk -t"$threads" -c"$conns" -d"${seconds}s" -H "Connection: close" "$1" > "$work/wrk.$2"
  errors=$(grep -E "Non-2xx|Socket errors" "$work/wrk.$2" || true)
  [ -z "$errors" ] || echo "httpbench: $1: $errors" >&2
  awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.$2"
}

ours=$(rate "$url" ours)
theirs=$(rate "$theirs_url" nginx)
echo "$conns clients, ${seconds} s each, a $bytes-byte file, every connection closed"
echo "$ours_name : $ours requests/s"
echo "nginx     : $theirs requests/s ($workers worker processes)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "ratio     : %.2f\n", a / b; else exit 1 }'
