#!/bin/sh
# Usage: kernel_instructions_test.sh OBJDUMP 'OBJECT;OBJECT;...'
#
# The vector kernels switch instruction sets on (AVX2, AVX-512, BMI, SSSE3)
# that the processor may not have; they run only after a check at run time.
# A function of vague linkage (an inline function of a shared header, a
# library template) compiled with them in one object could be the copy the
# linker keeps for the whole program, and then runs them on any processor.
# So in the core's objects only functions of internal linkage may hold those
# instructions. Fails naming each other function that holds one; fails too
# when no function holds any, which would mean nothing was read.
set -eu

objdump=$1
set -f
IFS=';'
# shellcheck disable=SC2086 # split on ';' only, without globbing
set -- $2
unset IFS

# An instruction of those sets, in objdump's AT&T form: the VEX and EVEX
# encodings (every mnemonic that begins with v), the 256- and 512-bit and
# mask registers, BMI's and SSSE3's own instructions, and the bit counts.
# (Not tzcnt: GCC writes bsf so for any processor, which reads it as bsf.)
holds_extension='
  function mnemonic(insn) {
    sub(/^[ \t]+/, "", insn)
    while (insn ~ /^(\{[a-z0-9]+\}|rep[a-z]*|lock|notrack|bnd|data16|addr32|[cdefgs]s) /) {
      sub(/^[^ ]+ +/, "", insn)
    }
    sub(/[ \t].*/, "", insn)
    return insn
  }
  function extended(insn,   m) {
    m = mnemonic(insn)
    return m ~ /^v/ ||
           m ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)[lq]?$/ ||
           m ~ /^(pabs[bwd]|palignr|phadd(w|d|sw)|phsub(w|d|sw)|pmaddubsw|pmulhrsw|pshufb|psign[bwd])$/ ||
           m ~ /^(popcnt|lzcnt)[wlq]?$/ ||
           insn ~ /%[yz]mm[0-9]|%k[0-7]/
  }
  # The symbol table first: the symbols of internal linkage.
  FILENAME == ARGV[1] {
    if ($2 == "l") local[$NF] = 1
    next
  }
  /^[0-9a-f]+ <.*>:$/ {
    name = $0
    sub(/^[0-9a-f]+ </, "", name)
    sub(/>:$/, "", name)
    next
  }
  /^ *[0-9a-f]+:\t/ {
    split($0, field, "\t")
    if (!extended(field[2])) next
    if (name in local) { internal++; next }
    if (!(name in reported)) {
      reported[name] = 1
      printf "%s\t%s\n", name, field[2]
    }
  }
  END { if (internal > 0) print "internal" > "/dev/stderr" }
'

failed=0
internal_seen=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for object in "$@"; do
  "$objdump" -t "$object" >"$scratch/symbols"
  "$objdump" -d -w --no-show-raw-insn "$object" >"$scratch/code"
  awk "$holds_extension" "$scratch/symbols" "$scratch/code" >"$scratch/found" 2>"$scratch/internal"
  if [ -s "$scratch/internal" ]; then
    internal_seen=1
  fi
  while IFS="$(printf '\t')" read -r symbol instruction; do
    echo "$(basename "$object"): $(echo "$symbol" | c++filt) holds $instruction," \
      "but is not a function of the kernel's own (internal linkage)"
    failed=1
  done <"$scratch/found"
done

if [ "$internal_seen" -eq 0 ]; then
  echo "no function of the $# objects holds a vector kernel's instructions: nothing was read"
  exit 1
fi
exit "$failed"
