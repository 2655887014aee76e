#!/usr/bin/env bash
# Makes the packages from a build folder (cpack, no new build) and tries them as their users get
# them: the Debian package's fields and files, then the bundle unpacked from each package into a
# fresh folder performs a real update of the example application.
#   check-packages.sh <build folder>
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G "TGZ;DEB" -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
name=$(sed -n 's/^set(CPACK_PACKAGE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=("$work"/packages/*.deb)
tgz=("$work"/packages/*.tar.gz)
[[ -f "${deb[0]}" && -f "${tgz[0]}" ]] || fail "cpack made no .deb or no .tar.gz: $(ls "$work/packages")"
echo "packages: $(basename "${deb[0]}") $(basename "${tgz[0]}")"

# The fields a package manager acts on.
info="$(dpkg-deb --info "${deb[0]}")"
field() { dpkg-deb --field "${deb[0]}" "$1"; }
[[ "$(field Package)" == "$name" ]] || fail "package name $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "package version $(field Version), the project's is $version"
depends="$(field Depends)"
for library in libglib2.0-0 libicu libplist libxerces-c libstdc++6 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ "$(field Recommends)" == "zenity, libnotify-bin" ]] || fail "Recommends: $(field Recommends)"
echo "$info" | grep -q "^ Description: " || fail "no description"

# Every file lies in the bundle's folder or is the copyright file, and the bundle is whole.
contents="$(dpkg-deb --contents "${deb[0]}" | awk '{print $6}')"
bundle="./usr/lib/$name/Updater.app"
for item in Contents/Info.plist Contents/MacOS/updater Contents/MacOS/bundle-open \
            Contents/Frameworks/libqarn_xml_reader.so Contents/Resources/en.lproj/Updater.xlf \
            Contents/Resources/fr.lproj/Updater.xlf; do
  grep -qx "$bundle/$item" <<<"$contents" || fail "the package lacks $bundle/$item"
done
grep -qx "./usr/share/doc/$name/copyright" <<<"$contents" || fail "the package lacks its copyright file"
stray="$(grep -v -e "^$bundle/" -e "^./usr/share/doc/$name/" <<<"$contents" \
         | grep -vx -e ./ -e ./usr/ -e ./usr/lib/ -e "./usr/lib/$name/" -e ./usr/share/ -e ./usr/share/doc/ || true)"
[[ -z "$stray" ]] || fail "files outside the bundle and its documentation: $stray"

# The archive holds Updater.app and nothing beside it.
top="$(tar -tzf "${tgz[0]}" | sed 's:^\./::; s:/.*::' | sort -u | grep -v '^$')"
[[ "$top" == Updater.app ]] || fail "the archive holds $top at its top"

mkdir "$work/deb" "$work/tgz"
dpkg -x "${deb[0]}" "$work/deb"
tar -xzf "${tgz[0]}" -C "$work/tgz"
for unpacked in "$work/deb/usr/lib/$name/Updater.app" "$work/tgz/Updater.app"; do
  [[ "$("$unpacked/Contents/MacOS/updater" --version)" == "$version" ]] || fail "$unpacked gives another version"
  "$root/examples/caller/check_update.sh" "$unpacked" "$build/examples/example-app"
done
echo "packages checked"
