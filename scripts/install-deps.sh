#!/usr/bin/env bash
# Installs the Debian packages the programs need to build and run and, unless
# given --programs (what `make run` and `make install` ask for), those the
# tests, benchmarks and fuzzers need as well. Idempotent: asks apt only for
# what is missing, so a ready machine pays one dpkg-query and nothing else.
set -euo pipefail

programs_only=0
case "${1:-}" in
  --programs) programs_only=1 ;;
  "") ;;
  *) echo "usage: $0 [--programs]" >&2; exit 2 ;;
esac

# vanto, vanto-cli (and its helpers) and vanto-server: the toolchain, the
# libraries they link, and what the app loads when it runs.
packages=(
  g++ make cmake pkg-config ccache
  libsqlite3-dev nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libssl-dev
  uuid-dev libutf8proc-dev libplist-dev qt6-base-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-screensaver0-dev libcpp-httplib-dev
  # the pid of an X client that does not set _NET_WM_PID
  libxcb-res0-dev
  # sleep, lock and session changes from systemd-logind over the system bus (sd-bus)
  libsystemd-dev
  # regular expressions over window titles (Unicode white space, broken UTF-8 tolerated)
  libpcre2-dev
  # vanto-server: Argon2id password hashes, random keys and session tokens
  libsodium-dev
  # vanto-server: a team's PostgreSQL database through the C client library
  libpq-dev
  # the front window on wlroots compositors: the client library and the protocols' XML
  libwayland-dev wayland-protocols
  # the app as a Wayland client (also in the idle benchmark on sway)
  qt6-wayland
  # the clock icon is an SVG, rendered to the tray's pixmaps at build time by
  # Qt's SVG image plugin (and drawn by its icon engine from an installed theme)
  libqt6svg6
  # vanto-server's HTTP engine (Boost.Beast, header-only): deadlines on every
  # stage of a connection and many idle connections on a few threads, which
  # cpp-httplib's thread per connection cannot give
  libboost-dev
)

# The tests, benchmarks and fuzzers: real counterparts of what the programs
# meet, and the tools that drive and measure them.
tests=(
  # libFuzzer (clang++ -fsanitize=fuzzer, the `fuzz` tests); its runtime is
  # only recommended by clang, so not installed with it here
  clang libclang-rt-14-dev
  # a private bus for the logind tests
  dbus
  # a real PostgreSQL (initdb, postgres) that the server's storage tests and benchmarks start
  postgresql
  # the dashboard's browser test: headless Chromium driven over a pipe
  chromium
  # the layout check `make format-check` (and .ci/run) makes of every C++ file
  clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev hyperfine sqlite3 bash zsh nodejs curl
  # medians out of hyperfine's JSON in the bench scripts
  jq
  # kills a writer at each of its system calls in the file-replacement tests
  strace
  # the X11 desktop tests: a virtual server, a window manager, real clients and input
  xvfb openbox xterm xdotool x11-utils
  # the Wayland desktop tests: a headless compositor, real clients and synthetic input
  sway foot wtype
  # real repositories and worktrees in the CLI's project-detection tests
  git
  # the real-agent tests: loopback in a network namespace of their own (ip),
  # the fetched packages' integrity (openssl)
  iproute2 openssl
  # the tray test: an XEmbed tray host and a screenshot of the open menu
  trayer imagemagick
  # `xdg-open vantozarn://…` against an installed copy: the opener and the
  # desktop database that maps the scheme to our entry
  xdg-utils desktop-file-utils
  # `make deb` and `make package-test`: the package build (debhelper, the
  # manuals' scdoc), Debian's judges of packages, desktop entries and AppStream
  # data, and the fresh Debian the packages are installed into
  debhelper fakeroot scdoc lintian appstream mmdebstrap
)

if [ "$programs_only" -eq 0 ]; then
  packages+=("${tests[@]}")
  # npm fetches the real agents for their tests. Some nodejs builds carry it;
  # Debian's nodejs does not, and its own npm package then brings it.
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

# One dpkg-query for all of them: a ready machine answers in milliseconds.
declare -A ok=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && ok[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${ok[$p]:-}" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists yet; refresh them once before installing.
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
