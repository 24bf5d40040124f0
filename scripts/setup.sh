# Shared set-up for scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks,
# then configures and builds. Sourced, not run. Idempotent: a second run installs nothing.

NUVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One list for everyone; later work adds its packages here.
NUVEX_PACKAGES=(
  build-essential cmake g++ pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libsigc++-3.0-dev libfmt-dev libicu-dev
  libglibmm-2.68-dev libgtkmm-4.0-dev libwebkitgtk-6.0-dev adwaita-icon-theme
  libcpp-httplib-dev
  xvfb xauth dbus dbus-x11
  openbox
  at-spi2-core
  nodejs npm
  libxtst-dev
)

nuvex_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

nuvex_install_packages() {
  local missing=() pkg
  for pkg in "${NUVEX_PACKAGES[@]}"; do
    # nodejs may come from another source that already provides npm; accept any npm on PATH.
    if [ "$pkg" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$pkg" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    nuvex_as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive nuvex_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

nuvex_install_npm() {
  if [ -f "$NUVEX_ROOT/package-lock.json" ]; then
    local stamp="$NUVEX_ROOT/node_modules/.nuvex-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$NUVEX_ROOT/package-lock.json" "$stamp"; then
      (cd "$NUVEX_ROOT" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$NUVEX_ROOT/package-lock.json" "$stamp"
    fi
  fi
}

# nuvex_build BUILD_DIR [cmake args...]
nuvex_build() {
  local dir=$1; shift
  cmake -S "$NUVEX_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

nuvex_setup() {
  nuvex_install_packages
  nuvex_install_npm
}
