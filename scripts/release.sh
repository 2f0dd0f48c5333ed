#!/usr/bin/env bash
# Tags the checked-out commit as a release: an annotated tag v<major>.<minor>.<patch>, the
# product version that project(VERSION …) in CMakeLists.txt gives the programs, so that a published program can be
# rebuilt from the tag and compared byte for byte. Refuses a tree with changes or untracked
# files (the tag would name a commit that is not what was built) and a version already tagged.
# Usage: bash scripts/release.sh [--dry-run]   (--dry-run checks and prints, tags nothing)
set -euo pipefail
cd "$(dirname "$0")/.."

dry_run=0
case "${1:-}" in
  "") ;;
  --dry-run) dry_run=1 ;;
  *) echo "usage: bash scripts/release.sh [--dry-run]" >&2; exit 2 ;;
esac

# The one place the version is written: major.minor.patch.build.
full=$(sed -n 's/^project([A-Za-z_]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\.[0-9]*\).*$/\1/p' CMakeLists.txt)
if [ -z "$full" ]; then
  echo "CMakeLists.txt: no project(... VERSION <major>.<minor>.<patch>.<build>)" >&2
  exit 1
fi
version=${full%.*}
file_version=$full
tag="v$version"

if [ -n "$(git status --porcelain)" ]; then
  echo "the tree has changes or untracked files; commit or remove them first:" >&2
  git status --short >&2
  exit 1
fi
if git rev-parse -q --verify "refs/tags/$tag" >/dev/null; then
  echo "$tag already exists (on $(git rev-list -n 1 "$tag")); a new release raises the version in $header" >&2
  exit 1
fi
commit=$(git rev-parse HEAD)

if [ "$dry_run" = 1 ]; then
  echo "would tag $commit as $tag (Lockmere $version, file version $file_version)"
else
  git tag -a "$tag" -m "Lockmere $version (file version $file_version)" "$commit"
  echo "tagged $commit as $tag (Lockmere $version, file version $file_version)"
  echo "publish the tag with: git push origin $tag"
fi
cat <<EOF

To rebuild the published Quillon_Setup.exe from it (Debian 12, packages of scripts/install-deps.sh):
  git checkout $tag
  cmake --preset mingw -DQUILLON_BUILD_TESTS=OFF
  cmake --build --preset mingw --target Quillon_Setup
  sha256sum build/mingw/Quillon_Setup.exe
and compare with the published file (a signed one after
osslsigncode remove-signature -in Quillon_Setup.exe -out unsigned.exe; see README.md,
"Checking a published program").
EOF
