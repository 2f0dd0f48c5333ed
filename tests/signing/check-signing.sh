#!/usr/bin/env bash
# Signed by the maker: makes a throwaway certificate authority and a code-signing certificate
# (a PKCS#12 file with a random password kept in a file), builds the setup program signed with
# it, and checks that
#   - Uninst.exe and Quillon_Setup.exe verify against that authority (SHA-256, with the
#     product's name and web address), and not against an unrelated one;
#   - the packed uninstaller is the signed one (signed before packing);
#   - the password is nowhere in the build folder: cache, build.ninja, logs of every printed
#     command, outputs;
#   - the signed setup program installs on the full road under Wine, in a prefix of its own on
#     a virtual display of its own.
#
#   tests/signing/check-signing.sh [build folder]     (default: build/signed)
#
# QUILLON_JOBS sets the build's parallel jobs (default: all processors). QUILLON_E2E_DRIVER may
# name an end-to-end driver already built from this tree (tests/e2e/e2e_driver.exe of another
# build); without it the signed build builds its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

if [ "${1:-}" = "--road" ]; then
  # On the virtual display: the test prefix, then the end-to-end driver on the signed program.
  out=$2
  export WINEPREFIX=$out/wine/en WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
  export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 QUILLON_BUILD_DIR=$out QUILLON_SOURCE_DIR=$source_dir
  trap 'sh tests/wine/stop-prefix.sh' EXIT
  sh tests/wine/make-prefix.sh >"$out/road.log" 2>&1
  sh tests/wine/wine-exec.sh "$3" --ui=en --road=full >>"$out/road.log" 2>&1
  exit
fi

out=${1:-build/signed}
jobs=${QUILLON_JOBS:-$(nproc)}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
start=$(date +%s)

failures=0
fail() {
  echo "signing: $*" >&2
  failures=$((failures + 1))
}

# ---- A throwaway authority and signer; only the PKCS#12 file and the certificates stay ----
keys=$(mktemp -d "$out/keys.XXXXXX")
(
  cd "$keys"
  umask 077
  quiet() { "$@" >>openssl.log 2>&1 || { cat openssl.log >&2; exit 1; }; }
  quiet openssl req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Lockmere throwaway test authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  quiet openssl req -newkey rsa:2048 -noenc -keyout signer.key -out signer.csr \
    -subj "/O=VELTO INC./CN=Lockmere test code signing"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  quiet openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile signer.ext -out signer.pem
  openssl rand -hex 24 | tr -d '\n' >password
  quiet openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
    -passout file:password -out signer.p12
  quiet openssl req -x509 -newkey rsa:2048 -noenc -keyout other.key -out other-ca.pem -days 2 \
    -subj "/CN=Unrelated authority"
  rm -f ca.key signer.key other.key signer.csr
)
password=$(cat "$keys/password")
[ ${#password} -eq 48 ] || { echo "signing: no random password was made" >&2; exit 1; }

# ---- The signed build: the setup program, and the road's driver unless one is given ----
driver=${QUILLON_E2E_DRIVER:-}
if [ -n "$driver" ]; then
  driver=$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")
  [ -f "$driver" ] || { echo "signing: no driver $driver" >&2; exit 1; }
  targets=(Quillon_Setup)
  tests=OFF
else
  driver=$out/tests/e2e/e2e_driver.exe
  targets=(Quillon_Setup e2e_driver)
  tests=ON
fi
# Every command is printed (-v) into the log, so that the password check covers them.
if ! { cmake --preset mingw -B "$out" -DQUILLON_BUILD_TESTS=$tests \
         -DQUILLON_SIGN_PKCS12="$keys/signer.p12" -DQUILLON_SIGN_PASSWORD_FILE="$keys/password" &&
       cmake --build "$out" --target "${targets[@]}" -j "$jobs" -v; } >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log"
  echo "signing: the signed build failed (log: $out/build.log)" >&2
  exit 1
fi
# A driver built elsewhere compares the installed files with the payload of the program under
# test: this signed build's, decoded here as the test build decodes its own (tests/e2e).
if [ "$tests" = OFF ] &&
   ! python3 "$source_dir/tests/e2e/decode-payload.py" "$out/Quillon_Setup.exe" "$out/tests/e2e/decoded-payload" \
       >>"$out/build.log" 2>&1; then
  tail -n 20 "$out/build.log"
  echo "signing: the signed program's payload could not be decoded (log: $out/build.log)" >&2
  exit 1
fi
built=$(date +%s)

# ---- Signatures ----
for program in payload/Uninst.exe Quillon_Setup.exe; do
  report=$out/verify-$(basename "$program" .exe).txt
  if osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$keys/ca.pem" -in "$out/$program" >"$report" 2>&1; then
    for want in "Signature verification: ok" "Message digest algorithm  : SHA256" \
                "Text description: Lockmere" "URL description: https://www.velto.example/"; do
      grep -qF "$want" "$report" || fail "$program: the verification does not say \"$want\" ($report)"
    done
    echo "signing: $program verifies against the test authority"
  else
    fail "$program does not verify against the test authority ($report)"
  fi
  if osslsigncode verify -CAfile "$keys/other-ca.pem" -TSA-CAfile "$keys/other-ca.pem" -in "$out/$program" \
      >"$out/verify-other-$(basename "$program" .exe).txt" 2>&1; then
    fail "$program verifies against an unrelated authority"
  else
    echo "signing: $program is refused against an unrelated authority"
  fi
done
# The container holds the uninstaller as signed (LZMA properties, size, stream: xz reads it).
if ! xz --format=lzma --decompress --stdout "$out/packed/UNINST.EXE.lzma" | cmp -s - "$out/payload/Uninst.exe"; then
  fail "the packed Uninst.exe is not the signed one"
fi

# ---- The password ----
grep -qF "$password" "$keys/password" || fail "the password search finds nothing, not even in its file"
for must in CMakeCache.txt build.ninja build.log; do
  [ -s "$out/$must" ] || fail "$must is missing"
done
grep -qF -- "-DSIGN_PASSWORD_FILE=$keys/password" "$out/build.log" || fail "build.log does not show the signing commands"
leaks=$(grep -rlaF --exclude=password -- "$password" "$out" || true)
[ -z "$leaks" ] || fail "the password appears in: $leaks"

# ---- The full road with the signed program ----
# A display number away from the ones other test runs start at, so that two runs do not race.
if xvfb-run -a -n $((200 + RANDOM % 300)) -s "-screen 0 1024x768x24" bash "$0" --road "$out" "$driver"; then
  echo "signing: the signed setup program installed on the full road"
else
  tail -n 30 "$out/road.log"
  fail "the full road with the signed setup program failed (log: $out/road.log)"
fi

echo "signing: build $((built - start)) s, checks and road $(( $(date +%s) - built )) s"
if [ "$failures" -ne 0 ]; then
  echo "signing: FAILED, $failures problems" >&2
  exit 1
fi
echo "signing: passed"
