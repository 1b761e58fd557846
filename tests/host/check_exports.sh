#!/bin/sh
# Usage: check_exports.sh <plug-in>
#
# Passes when the plug-in's only defined dynamic symbols are mexFunction,
# under symbol version MEX, and the version's own symbol MEX, and when it
# needs the host libraries libmx, libmex and libmat at load time.
set -u

file=${1:?usage: check_exports.sh <plug-in>}
if [ ! -f "$file" ]; then
  echo "FAIL: no such file: $file"
  exit 1
fi

status=0

symbols=$(nm -D --defined-only --with-symbol-versions "$file" | awk '{ print $NF }' | sort)
expected=$(printf '%s\n' MEX mexFunction@@MEX)
if [ "$symbols" != "$expected" ]; then
  echo "FAIL: $file exports other than mexFunction@@MEX and MEX:"
  echo "$symbols" | sed 's/^/  /'
  status=1
fi

needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
for library in libmx.so libmex.so libmat.so; do
  if ! echo "$needed" | grep -qx "$library"; then
    echo "FAIL: $file does not need $library"
    status=1
  fi
done

[ "$status" -eq 0 ] && echo "ok: $file exports mexFunction@@MEX alone and needs libmx, libmex, libmat"
exit "$status"
