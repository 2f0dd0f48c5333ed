#!/bin/sh
# A small tmpfs for tests of a disk that fills up (mounting needs root; without it DIR holds a
# note "unavailable" and the test that needs the disk skips itself).
#   tmpfs-disk.sh mount DIR SIZE [full|readonly]   SIZE as mount takes it (128k); "full": filled to
#                                           the last byte; "readonly": mounted read-only (without
#                                           root: a folder its user cannot write, which only root could)
#   tmpfs-disk.sh unmount DIR
set -u
dir=$2
case "$1" in
  mount)
    mountpoint -q "$dir" && umount "$dir"
    rm -rf "$dir" && mkdir -p "$dir"
    if [ "${4:-}" = readonly ]; then
      if mount -t tmpfs -o "size=$3,ro" tmpfs "$dir" 2>/dev/null; then
        echo "read-only disk ready at $dir"
      elif [ "$(id -u)" != 0 ]; then
        chmod 555 "$dir" && echo "read-only folder ready at $dir"
      else
        echo "no read-only disk can be mounted here" >"$dir/unavailable"
        echo "read-only disk unavailable"
      fi
      exit 0
    fi
    if mount -t tmpfs -o "size=$3" tmpfs "$dir" 2>/dev/null; then
      if [ "${4:-}" = full ]; then
        dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null || true   # stops when the disk is full
      fi
      echo "$3 disk ready at $dir"
    else
      echo "no tmpfs can be mounted here" >"$dir/unavailable"
      echo "$3 disk unavailable (not root?)"
    fi ;;
  unmount)
    mountpoint -q "$dir" && umount "$dir"
    [ -d "$dir" ] && chmod u+w "$dir"
    rm -rf "$dir" ;;
esac
exit 0
