#!/bin/sh
# Usage: check_archive_symbols.sh <archive> [nm]
#
# Passes when every external symbol that the static archive defines is the
# library's own, in namespace degree_prox, so that none can collide with a
# name of the program it links into, and when it defines the three
# operators degree_prox::degprox, flatprox and rankprox (text, T).
#
# Every symbol `nm --defined-only --extern-only` lists, whatever its type
# (T, D, B, R, W, V, u, ...), is judged by its mangled name: a demangled
# template instantiation starts with its return type, so a global
# std::vector<double> f<double>(int) would read as std's. It is accepted
# when it is
#   - of namespace degree_prox: _Z, then at most one special prefix (TV
#     vtable, TT VTT, TI typeinfo, TS typeinfo name, TH and TW thread-local
#     init and wrapper, GV guard variable, GR reference temporary, Th and Tv
#     thunks), then any number of Z (a name local to a function), then N
#     and its qualifiers, then 11degree_prox;
#   - weak (W, V or u) and of std or __gnu_cxx, in the same form with St,
#     the standard abbreviations Sa, Sb, Ss, Si, So, Sd, or 9__gnu_cxx in
#     place of 11degree_prox: the standard library's templates as this
#     library instantiates them, which the linker merges with every other
#     copy;
#   - DW.ref.__gxx_personality_v0: the compiler's weak reference to its
#     exception personality routine.
# AddressSanitizer's __odr_asan.<name>, defined beside each global
# variable, is judged as <name>. Anything else fails.
set -u

archive=${1:?usage: check_archive_symbols.sh <archive> [nm]}
nm=${2:-nm}
if [ ! -f "$archive" ]; then
  echo "FAIL: no such file: $archive"
  exit 1
fi

if ! listing=$("$nm" -P --defined-only --extern-only "$archive"); then
  echo "FAIL: $nm could not read $archive"
  exit 1
fi

# "<type> <name>" for each defined external symbol; member headers
# ("archive[member.o]:") have a single field.
symbols=$(printf '%s\n' "$listing" | awk 'NF >= 2 { print $2, $1 }' | sort -u)

status=0

foreign=$(printf '%s\n' "$symbols" | awk '
  BEGIN {
    special = "^_Z(T[VTISHW]|G[VR]|Thn?[0-9]+_|Tvn?[0-9]+_n?[0-9]+_)?Z*"
    nested = "N[rVK]*[RO]?"
    own = special nested "11degree_prox"
    library = special "(" nested ")?(St|S[absiod]|9__gnu_cxx)"
  }
  NF == 2 {
    type = $1
    name = $2
    sub(/^__odr_asan\./, "", name)
    if (name ~ own) next
    if ((type == "W" || type == "V" || type == "u") && name ~ library) next
    if (name == "DW.ref.__gxx_personality_v0" && (type == "W" || type == "V")) next
    print type, $2
  }')
if [ -n "$foreign" ]; then
  echo "FAIL: $archive defines symbols outside namespace degree_prox:"
  printf '%s\n' "$foreign" | while read -r type name; do
    printf '  %s %s  (%s)\n' "$type" "$name" "$(printf '%s\n' "$name" | c++filt)"
  done
  status=1
fi

for operator in 7degprox 8flatprox 8rankprox; do
  if ! printf '%s\n' "$symbols" | grep -q "^T _ZN11degree_prox${operator}E"; then
    echo "FAIL: $archive does not define degree_prox::${operator#?}"
    status=1
  fi
done

[ "$status" -eq 0 ] &&
  echo "ok: $archive defines only symbols of namespace degree_prox, the three operators among them"
exit "$status"
