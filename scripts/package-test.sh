#!/usr/bin/env bash
# Judges the Debian packages in DEB_DIR as Debian would and installs them as a
# user would: lintian (no error, no warning), desktop-file-validate and
# appstreamcli on what they ship; then a fresh Debian 12 made by mmdebstrap
# from the mirror this machine's apt uses, into which the server's packages
# are installed first, as on a team's host (no desktop library may come with
# them, and the service runs), then the desktop's; the programs used as an
# ordinary user (a loopback of their own), and `apt-get purge`, after which
# no file of ours may remain outside the home.
# With --build the packages are first built into DEB_DIR from this tree, in
# another fresh Debian 12 that has only the build dependencies debian/control
# names, without a network and as an ordinary user.
# Needs root (chroot, mounts, a network namespace). The bootstrap is cached
# in $VANTO_PACKAGE_TEST_CACHE (default ~/.cache/vanto-package-test) and
# made again after a week; downloaded packages are kept there too.
# Usage: package-test.sh [--build] DEB_DIR [JOBS]
set -euo pipefail
build=0
if [ "${1:-}" = --build ]; then
  build=1
  shift
fi
mkdir -p "${1:?usage: package-test.sh [--build] DEB_DIR [JOBS]}"
deb_dir=$(cd "$1" && pwd)
jobs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
cache=${VANTO_PACKAGE_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vanto-package-test}
mkdir -p "$cache/archives/partial"

step() { printf '\n== %s\n' "$*"; }
die() {
  echo "package-test: $*" >&2
  exit 1
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

unpacked=$(mktemp -d)
root="" build_root=""
cleanup() {
  rm -rf "$unpacked"
  # Mounts live in the namespaces of the commands that made them; nothing
  # is left mounted here, so the trees can go.
  for tree in "$root" "$build_root"; do
    [ -z "$tree" ] || rm -rf --one-file-system "$tree"
  done
}
trap cleanup EXIT

# Runs a command in the fresh system $system with /proc, /dev and the package
# cache mounted, in mount and process namespaces of its own, so that nothing
# stays mounted or running after it.
# With --offline it also gets a network namespace with only a loopback.
in_system() {
  local net=()
  if [ "$1" = --offline ]; then
    net=(--net)
    shift
  fi
  unshare --mount --pid --fork "${net[@]}" -- bash -c '
    set -e
    root=$1 cache=$2
    shift 2
    [ -z "$OFFLINE" ] || ip link set lo up
    mount --make-rprivate /
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount --bind "$cache/archives" "$root/var/cache/apt/archives"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"
  ' in_system "$system" "$cache" "$@"
}
export OFFLINE=""
# apt in a fresh system, the package cache being shared with other runs of
# this test: one apt at a time.
apt_in_system() {
  (
    flock 9
    in_system "$@"
  ) 9>"$cache/archives.lock"
}

step "a fresh Debian 12"
# The mirror this machine's apt is configured with: its Debian stanzas only,
# so that nothing but Debian's packages reaches the fresh system.
sources=$(python3 "$here/package-test-sources.py" /etc/apt/sources.list /etc/apt/sources.list.d/*)
[ -n "$sources" ] || die "no Debian bookworm source in /etc/apt/sources.list*"
key=$(printf '%s' "$sources" | sha256sum | cut -c1-12)
tarball=$cache/bookworm-$key.tar
if [ ! -f "$tarball" ] || [ -n "$(find "$tarball" -mtime +7)" ]; then
  started=$(now)
  printf '%s\n' "$sources" >"$cache/sources.list"
  part=$tarball.$$.part.tar
  mmdebstrap --variant=apt --skip=cleanup/apt/lists bookworm "$part" "$cache/sources.list"
  mv "$part" "$tarball"
  echo "bootstrap made in $(since "$started") s"
fi

if [ "$build" = 1 ]; then
  step "built from the build dependencies alone, offline, as an ordinary user"
  build_root=$(mktemp -d /var/tmp/vanto-package-build.XXXXXX)
  system=$build_root
  tar -xf "$tarball" -C "$build_root"
  depends=$(perl -MDpkg::Control::Info -e \
    'print Dpkg::Control::Info->new($ARGV[0])->get_source->{"Build-Depends"}' \
    "$here/../debian/control" | tr -s ' \n' ' ')
  in_system apt-get update -q
  apt_in_system apt-get satisfy -y -q --no-install-recommends "build-essential, $depends"
  in_system useradd --create-home builder
  # The tree as git knows it (with its uncommitted changes), as make deb copies it.
  mkdir "$build_root/home/builder/src"
  (cd "$here/.." && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$build_root/home/builder/src"
  in_system chown -R builder:builder /home/builder
  started=$(now)
  OFFLINE=1 in_system --offline setpriv --reuid=builder --regid=builder --init-groups \
    env HOME=/home/builder DEB_BUILD_OPTIONS="parallel=$jobs" \
    sh -c 'cd /home/builder/src && dpkg-buildpackage --build=binary --no-sign'
  echo "built in $(since "$started") s with $jobs jobs"
  rm -f "$deb_dir"/*.deb
  cp "$build_root"/home/builder/*.deb "$deb_dir/"
  rm -rf --one-file-system "$build_root"
  build_root=""
fi

debs=("$deb_dir"/vanto-zarn_*.deb "$deb_dir"/vanto-zarn-server_*.deb "$deb_dir"/vanto-zarn-server-core_*.deb)
for d in "${debs[@]}"; do [ -f "$d" ] || die "no package $d (run make deb)"; done
version=$(dpkg-deb -f "${debs[0]}" Version)

step "lintian"
# Every override carries its reason in debian/*.lintian-overrides.
lintian --fail-on error,warning --info --display-info "${debs[@]}"

step "desktop entry and AppStream data"
dpkg-deb -x "${debs[0]}" "$unpacked"
# A hint (an entry listed twice in the menu, say) exits 0 but is still wrong.
hints=$(desktop-file-validate "$unpacked/usr/share/applications/vanto.zarn.desktop" 2>&1) ||
  die "desktop-file-validate: $hints"
[ -z "$hints" ] || die "desktop-file-validate: $hints"
echo "desktop-file-validate: no error, warning or hint"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/vanto.zarn.metainfo.xml"

for d in "${debs[@]}"; do
  printf '%s: %s KiB, installed %s KiB\n' "$(basename "$d")" "$(($(stat -c %s "$d") / 1024))" \
    "$(dpkg-deb -f "$d" Installed-Size)"
done

step "the fresh Debian 12 the packages are installed into"
root=$(mktemp -d /var/tmp/vanto-package-test.XXXXXX)
system=$root
tar -xf "$tarball" -C "$root"
mkdir -p "$root/root/debs"
cp "${debs[@]}" "$root/root/debs/"
# What TAB in zsh offers, as the source tree's test drives it, for the
# ordinary user (who cannot read /root).
install -m 0644 "$here/../data/completions/zsh_completion_test.zsh" "$root/srv/"

# What apt says it adds: "N newly installed" and the disk space it takes.
apt_summary() {
  sed -n -e 's/.* \([0-9]*\) newly installed.*/\1 packages,/p' \
    -e 's/^After this operation, \(.*\) of additional disk space will be used\./\1/p' "$1" | paste -sd ' '
}

step "what the desktop package alone would pull into a fresh system"
in_system apt-get update -q
# --assume-no: apt resolves and sums up, then installs nothing.
apt_in_system bash -c 'cd /root/debs && apt-get install --assume-no ./vanto-zarn_*.deb ./vanto-zarn-server-core_*.deb' \
  >"$unpacked/desktop.apt" 2>&1 || true
desktop_pulls=$(apt_summary "$unpacked/desktop.apt")
[ -n "$desktop_pulls" ] || die "apt resolved no install of the desktop package: $(cat "$unpacked/desktop.apt")"
echo "vanto-zarn would pull in $desktop_pulls"

step "a team's host: apt-get install ./vanto-zarn-server_*.deb ./vanto-zarn-server-core_*.deb"
server_started=$(now)
apt_in_system bash -c 'cd /root/debs && apt-get install -y -q ./vanto-zarn-server_*.deb ./vanto-zarn-server-core_*.deb' |
  tee "$unpacked/server.apt"
server_seconds=$(since "$server_started")
server_pulls=$(apt_summary "$unpacked/server.apt")
echo "the server alone pulled in $server_pulls in $server_seconds s"

step "the server's host has no desktop stack"
# Neither Qt nor X, GTK, Mesa or Wayland's client: a headless host installs
# the service and its program, not the tray app's libraries.
desktop_libs=$(in_system dpkg-query -W -f '${db:Status-Status} ${Package}\n' |
  awk '$1 == "installed" { print $2 }' |
  grep -E '^(libqt6|qt6-|libx11|libxcb|libgtk|libgl1|libegl|libgbm|mesa-|libwayland)' || true)
[ -z "$desktop_libs" ] || die "installing the server pulled in a desktop's libraries: $desktop_libs"
echo "no Qt, X, GTK, Mesa or Wayland library is installed"
in_system bash -c 'if ldd /usr/bin/vanto-server 2>&1 | grep "not found"; then exit 1; fi'

# The service of vanto-zarn-server as systemd would start it: its command
# line, as its user, on its state folder (this loopback is ours alone). The
# host has no HTTP client, so bash asks through /dev/tcp.
OFFLINE=1 in_system --offline bash -s <<'EOF'
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
answers() { # PORT: whether GET /downloads/latest.json is answered with 200
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'GET /downloads/latest.json HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  local status
  read -r _ status _ <&3 || true
  exec 3<&-
  [ "$status" = 200 ]
}
unit=/lib/systemd/system/vanto-server.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
user=$(sed -n 's/^User=//p' "$unit")
[ -d /var/lib/vanto-server ] || fail "no /var/lib/vanto-server"
setpriv --reuid="$user" --regid="$user" --clear-groups $exec_start >/tmp/service.out 2>/tmp/service.err &
service=$!
deadline=$(($(date +%s) + 20))
until answers 8080 2>/dev/null; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the service ($exec_start as $user) does not answer: $(cat /tmp/service.err)"
  sleep 0.2
done
kill $service
wait $service || true
[ "$(stat -c %U /var/lib/vanto-server/vanto-server.sqlite3)" = "$user" ] ||
  fail "the service's database is not its user's"
echo "the service answered as $user: $exec_start"
EOF

step "apt-get install ./vanto-zarn_*.deb"
install_started=$(now)
apt_in_system bash -c 'cd /root/debs && apt-get install -y -q ./vanto-zarn_*.deb' | tee "$unpacked/desktop-added.apt"
install_seconds=$(since "$install_started")
echo "installed in $install_seconds s, adding $(apt_summary "$unpacked/desktop-added.apt") to the server's host"
in_system bash -c 'dpkg -L vanto-zarn vanto-zarn-server vanto-zarn-server-core' >"$unpacked/ours.list"

step "every library our programs load comes with them"
# Before any tool of the test is installed, so that none of them can bring a
# library the packages forgot to depend on.
in_system bash -c '
  for p in /usr/bin/vanto /usr/bin/vanto-cli /usr/bin/vanto-cli-sync /usr/bin/vanto-cli-upload \
           /usr/bin/vanto-server; do
    if ldd "$p" 2>&1 | grep "not found"; then echo "$p misses a library"; exit 1; fi
  done
  vanto --version && vanto-server --help >/dev/null'

step "a desktop's tools: Xvfb, man, bash completion, the URL opener"
apt_in_system apt-get install -y -q --no-install-recommends xvfb man-db bash-completion zsh curl \
  xdg-utils desktop-file-utils x11-utils
in_system useradd --create-home --shell /bin/bash tester

step "used by an ordinary user"
OFFLINE=1 in_system --offline bash -s "$version" <<'EOF'
set -euo pipefail
version=$1
as_user() { setpriv --reuid=tester --regid=tester --init-groups env HOME=/home/tester USER=tester "$@"; }
wait_for() { # SECONDS COMMAND...: until the command succeeds
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
fail() { echo "FAIL: $*" >&2; exit 1; }

got=$(as_user vanto-cli --version)
[ "$got" = "vanto-cli $version" ] || fail "vanto-cli --version says '$got', not '$version'"
echo "vanto-cli --version: $got"

as_user env MANPAGER=cat MANWIDTH=80 man vanto-cli >/tmp/man.txt 2>&1 || fail "man vanto-cli: $(cat /tmp/man.txt)"
grep -q 'sync-claude' /tmp/man.txt || fail "man vanto-cli shows no commands"
echo "man vanto-cli: $(wc -l </tmp/man.txt) lines"

# What bash does on TAB, through bash-completion's loader from where the
# package put the completion.
got=$(as_user bash -c '
  . /usr/share/bash-completion/bash_completion
  _completion_loader vanto-cli
  fn=$(complete -p vanto-cli | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
  COMP_WORDS=(vanto-cli hoo) COMP_CWORD=1 COMP_LINE="vanto-cli hoo" COMP_POINT=13
  "$fn" vanto-cli hoo vanto-cli
  echo "${COMPREPLY[*]}"')
[ "$got" = hooks ] || fail "vanto-cli hoo<TAB> completes to '$got'"
echo "vanto-cli hoo<TAB>: $got"

# zsh finds the completion in its own search path, and completes from it.
dir=$(as_user zsh -f -c 'for d in $fpath; do [[ -f $d/_vanto-cli ]] && { print -r -- $d; exit 0 }; done; exit 1') ||
  fail "_vanto-cli is in no folder of zsh's fpath"
as_user zsh -f /srv/zsh_completion_test.zsh /usr/bin/vanto-cli "$dir" >/tmp/zsh.out 2>&1 ||
  fail "zsh completion from $dir: $(cat /tmp/zsh.out)"
echo "zsh: $(cat /tmp/zsh.out) (from $dir)"

# The server as a user runs it, on a free port.
as_user bash -c 'vanto-server --data ~/srv --port 0 >/tmp/server.out 2>/tmp/server.err & echo $! >/tmp/server.pid'
wait_for 20 test -s /tmp/server.out || fail "vanto-server did not start: $(cat /tmp/server.err)"
port=$(head -1 /tmp/server.out)
curl -fsS "http://127.0.0.1:$port/downloads/latest.json" >/dev/null || fail "vanto-server on $port does not answer"
kill "$(cat /tmp/server.pid)"
echo "vanto-server answered on 127.0.0.1:$port"

# systemd's own reading of the unit: its settings, its user, its program and
# the manual its Documentation= names (read as the user, so that man-db
# keeps no formatted copy of it in /var/cache/man).
as_user systemd-analyze verify /lib/systemd/system/vanto-server.service >/tmp/verify.out 2>&1 ||
  fail "systemd-analyze verify vanto-server.service: $(cat /tmp/verify.out)"
[ ! -s /tmp/verify.out ] || fail "systemd-analyze verify vanto-server.service: $(cat /tmp/verify.out)"
echo "systemd-analyze verify vanto-server.service: no complaint"

# The app under Xvfb, set up as after the wizard, so that it registers
# launch at login at its start.
Xvfb :7 -nolisten tcp -screen 0 1280x1024x24 >/tmp/xvfb.log 2>&1 &
xvfb=$!
wait_for 20 test -S /tmp/.X11-unix/X7 || fail "Xvfb did not start"
as_user mkdir -p /home/tester/.config/vanto.zarn
as_user sh -c 'echo "{\"onboarded\": true}" > /home/tester/.config/vanto.zarn/Vanto.json'
app_started=$(date +%s.%N)
as_user env DISPLAY=:7 XDG_RUNTIME_DIR=/tmp/tester-run sh -c \
  'mkdir -m 0700 -p $XDG_RUNTIME_DIR; vanto >/tmp/vanto.out 2>&1 & echo $! >/tmp/vanto.pid'
log=/home/tester/.vanto.zarn/vanto.log
wait_for 30 grep -q "vanto.zarn $version started" "$log" ||
  fail "vanto wrote no start-up line: $(cat /tmp/vanto.out)"
echo "vanto up in $(awk -v a="$app_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s: $(grep -m1 started "$log")"
echo "$app_started" >/tmp/app-started

# The local server the app starts from beside itself while it uses this
# computer's own account.
wait_for 30 sh -c 'for p in /proc/[0-9]*; do [ "$(readlink $p/exe)" = /usr/bin/vanto-server ] && exit 0; done; exit 1' ||
  fail "the app started no local vanto-server: $(tail -5 "$log")"
echo "the app started its local server: $(for p in /proc/[0-9]*; do [ "$(readlink $p/exe 2>/dev/null)" = /usr/bin/vanto-server ] && tr '\0' ' ' <$p/cmdline; done)"

autostart=/home/tester/.config/autostart/vanto.zarn.desktop
wait_for 20 grep -qx 'Exec=/usr/bin/vanto' "$autostart" ||
  fail "launch at login does not name /usr/bin/vanto: $(cat "$autostart" 2>&1)"
echo "launch at login: $(grep Exec= "$autostart")"

as_user env DISPLAY=:7 XDG_RUNTIME_DIR=/tmp/tester-run xdg-open vantozarn://settings >/tmp/open.out 2>&1 ||
  fail "xdg-open vantozarn://settings: $(cat /tmp/open.out)"
wait_for 30 sh -c 'DISPLAY=:7 xwininfo -root -tree | grep -q "vanto.zarn Settings"' ||
  fail "xdg-open vantozarn://settings opened no settings window: $(tail -5 "$log")"
echo "xdg-open vantozarn://settings: the running app shows its settings"

kill "$(cat /tmp/vanto.pid)"
wait_for 20 sh -c "! kill -0 $(cat /tmp/vanto.pid)" || fail "vanto did not end on SIGTERM"
kill $xvfb
EOF

step "apt-get purge"
in_system apt-get purge -y -q vanto-zarn vanto-zarn-server vanto-zarn-server-core
rm -rf "$root/root/debs" "$root/srv/zsh_completion_test.zsh"
left=$(
  while read -r f; do
    [ "$f" = / ] || [ -d "$root$f" ] || [ ! -e "$root$f" ] || echo "$f"
  done <"$unpacked/ours.list"
  find "$root" -xdev \( -path "$root/home" -o -path "$root/proc" -o -path "$root/dev" \) -prune -o \
    -iname '*vanto*' -print | sed "s,^$root,,"
)
[ -z "$left" ] || die "left after purge: $left"
echo "nothing of ours is left outside /home"

printf '\nvanto-zarn %s: the server alone pulls in %s (%s s); the desktop %s (%s s on top of the server)\n' \
  "$version" "$server_pulls" "$server_seconds" "$desktop_pulls" "$install_seconds"
