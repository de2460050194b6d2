#!/usr/bin/env bash
# Runs lintian on the Debian package of a configured and built tree (or on a
# given .deb) and fails on any error or warning, printing every tag lintian
# found, and validates its AppStream metadata (lintian only tells that it
# failed). Usage: package_lintian_test.sh BUILD_DIR [DEB]
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package_lintian_test: $*" >&2; exit 1; }

command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
source "$(dirname "${BASH_SOURCE[0]}")/package_build.sh"
deb=${2:-$(build_package "$build_dir" "$work/out")} || fail "no package to check"

# Info and pedantic tags are shown but let pass; lintian says "running with
# root privileges is not recommended" when run as root, which is no tag.
if ! lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian found errors or warnings in $(basename "$deb")"
fi

# The package overrides lintian's AppStream tag, which stands for any problem
# the validator finds, because Debian 13's validator asks for a homepage and
# there is none. So the validator runs here too, and only that one warning
# may pass: a validator that fails (for that warning, or for nothing it
# names, such as metadata it cannot read) fails the test unless that
# warning is all it says.
command -v appstreamcli >/dev/null ||
  fail "appstreamcli is missing (bash scripts/install-deps.sh test installs appstream)"
dpkg-deb -x "$deb" "$work/root"
validated=0
appstreamcli validate-tree --no-net --no-color "$work/root" >"$work/appstream.log" 2>&1 ||
  validated=$?
if grep -E '^ *[EW]: ' "$work/appstream.log" | grep -v ': url-homepage-missing' >/dev/null; then
  cat "$work/appstream.log" >&2
  fail "the AppStream metadata has errors or warnings"
fi
if ((validated != 0)) && ! grep -qE '^ *W: .*: url-homepage-missing' "$work/appstream.log"; then
  cat "$work/appstream.log" >&2
  fail "the AppStream validator failed (exit status $validated)"
fi
tags=$(grep -c '^[EWIPX]: ' "$work/lintian.log" || true)
echo "package_lintian_test: $(basename "$deb"): no error, no warning ($tags info or pedantic tags)"
