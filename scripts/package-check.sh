#!/usr/bin/env bash
# Builds the Debian package from the Release build (build-release, compiled first when it is not
# already; QUORVEX_BUILD_DIR names another build folder) and checks it as a user's system meets it:
#   - the package declares its dependencies, and apt can satisfy them on this system;
#   - unpacked into a throw-away root, it holds the executable, the script helper, the legal
#     documents, a valid desktop entry and AppStream metainfo, and the icon in every size;
#   - nothing in it names a folder of this machine;
#   - the installed browser, started once under Xvfb, serves its shell page and its legal
#     documents, runs a script in its helper and shows the desktop entry's window class and
#     icon; the program of the build folder passes the same checks.
# Nothing is installed into the system itself.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${QUORVEX_BUILD_DIR:-build-release}

QUORVEX_BUILD_TYPE=Release QUORVEX_BUILD_DIR=$build_dir scripts/setup.sh

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

package_dir=$build_dir/package
rm -rf "$package_dir"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$package_dir" >/dev/null
debs=("$package_dir"/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made no single .deb in $package_dir"
deb=$(realpath "${debs[0]}")
echo "package: $deb"

# Declared dependencies: read off the executables, so the engine's and the toolkit's libraries
# must be among them; apt must be able to satisfy them here, as `apt-get install ./file.deb`
# would.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
depended_on=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g')
for library in libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libgtk-3-0; do
    grep -qxF "$library" <<<"$depended_on" || fail "the package does not depend on $library"
done
apt-get install --simulate --no-install-recommends "$deb" >/dev/null ||
    fail "apt cannot satisfy the package's dependencies"
echo "ok: apt can install it"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"

identifier=$(sed -n 's/^set(QUORVEX_IDENTIFIER "\(.*\)")$/\1/p' CMakeLists.txt)
[[ -n $identifier ]] || fail "no identifier in CMakeLists.txt"
share=$root/usr/share
desktop_entry=$share/applications/$identifier.desktop
metainfo=$share/metainfo/$identifier.metainfo.xml
installed=(
    usr/bin/quorvex-browser
    usr/libexec/quorvex-browser/quorvex-script-sandbox
    usr/share/quorvex-browser/legal/terms-of-service.html
    usr/share/quorvex-browser/legal/privacy-policy.html
    usr/share/quorvex-browser/legal/ai-disclaimer.html
    usr/share/quorvex-browser/legal/legal.css
    "usr/share/applications/$identifier.desktop"
    "usr/share/metainfo/$identifier.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$identifier.svg"
)
for file in "${installed[@]}"; do
    [[ -f $root/$file ]] || fail "the package does not install /$file"
done
for size in 16 24 32 48 64 128 256 512; do
    png=$share/icons/hicolor/${size}x${size}/apps/$identifier.png
    [[ -f $png ]] || fail "no $size pixel icon"
    # A PNG's width and height are the two big-endian words after its signature and IHDR header.
    dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [[ $dimensions == "${size}x${size}" ]] || fail "the $size pixel icon is $dimensions"
done
echo "ok: the package installs the browser, its helper, legal documents, desktop files and icons"

desktop-file-validate "$desktop_entry" || fail "desktop-file-validate: $desktop_entry"
[[ $(sed -n 's/^Exec=//p' "$desktop_entry") == quorvex-browser ]] ||
    fail "the desktop entry does not start the installed executable"
[[ $(sed -n 's/^Icon=//p' "$desktop_entry") == "$identifier" ]] ||
    fail "the desktop entry's icon is not the installed one"
echo "ok: desktop-file-validate"
# The identifier has a hyphen, which AppStream only advises against (an info, not a warning);
# it is fixed by the product, so that one advice is lowered and any other finding fails.
appstreamcli validate --no-net --strict --override=cid-contains-hyphen=pedantic "$metainfo" ||
    fail "appstreamcli validate: $metainfo"

# The program finds its files relative to itself, and the package strips the debug information,
# so no file may name the source or the build folder.
for folder in "$source_dir" "$(realpath "$build_dir")"; do
    if grep -rlF "$folder" "$root"; then
        fail "the files above name the folder $folder of the machine that built them"
    fi
done
echo "ok: no file names a folder of this machine"

# The installed browser and the one in the build folder, each started once under Xvfb.
run_on_display() {
    scripts/headless-session.sh "$@"
}
export NO_AT_BRIDGE=1
logs=$(mktemp -d)
trap 'rm -rf "$root" "$logs"' EXIT
echo "the installed browser:"
run_on_display scripts/browser-smoke-check.py "$root/usr/bin/quorvex-browser" \
    --legal "$share/quorvex-browser/legal" --share "$share" --desktop-entry "$desktop_entry" \
    --log "$logs/installed.log" || { cat "$logs/installed.log" >&2; fail "the installed browser"; }
echo "the browser of the build folder:"
run_on_display scripts/browser-smoke-check.py "$build_dir/quorvex-browser" \
    --legal legal --share "$build_dir/share" \
    --desktop-entry "$build_dir/share/applications/$identifier.desktop" \
    --log "$logs/build.log" || { cat "$logs/build.log" >&2; fail "the browser of the build folder"; }
echo "package check passed: $deb"
