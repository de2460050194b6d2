#!/usr/bin/env bash
# Checks the emulated PC's decisions that need no image (scripts/windows-x86/
# pc.sh): which accelerator it boots with, and when a boot is given up. A
# stand-in qemu on PATH plays each kind of host, a plain file stands in for
# /dev/kvm; the probe guest itself runs once in qemu's own emulation, to
# show that its bytes write their character. Takes seconds.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/comma2crlf-pc-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
real_path=$PATH

# The stand-in qemu, as $FAKE_KVM says: runs (the character arrives under
# -accel kvm), crawls (nothing, until it is ended), refuses (ends at once
# before its serial file is made), stays silent (makes its serial file, as
# the real one does, and ends with nothing in it), garbles (something other
# than the character arrives).
mkdir "$work/bin"
cat >"$work/bin/qemu-system-x86_64" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_QEMU_CALLS"
serial= accel=
while (($#)); do
  case $1 in
    -serial) serial=${2#file:} ;;
    -accel) accel=$2 ;;
  esac
  shift
done
case $FAKE_KVM in
  runs) [[ $accel != kvm ]] || printf K >"$serial" ;;
  crawls) echo $$ >>"$FAKE_QEMU_PIDS"; exec sleep 60 ;;
  refuses) exit 1 ;;
  silent) : >"$serial" ;;
  garbles) printf 'SeaBIOS' >"$serial" ;;
esac
EOF
chmod +x "$work/bin/qemu-system-x86_64"
export PATH=$work/bin:$PATH FAKE_QEMU_CALLS=$work/calls FAKE_QEMU_PIDS=$work/pids FAKE_KVM=

# shellcheck source=../scripts/windows-x86/pc.sh
source "$source_dir/scripts/windows-x86/pc.sh"
probe_cap=2
console_cap=1

passed=0 failed=0
# expect WHAT WANTED GOT
expect() {
  if [[ $3 == "$2" ]]; then
    passed=$((passed + 1))
  else
    echo "pc-test: FAILED: $1: got '$3', expected '$2'" >&2
    failed=$((failed + 1))
  fi
}

# The accelerator: DEVICE FAKE_KVM, then the choice and how often qemu ran.
: >"$work/kvm"
: >"$FAKE_QEMU_PIDS"
while read -r device FAKE_KVM wanted runs; do
  : >"$FAKE_QEMU_CALLS"
  chosen_at=$SECONDS
  choose_accel "$work/$device" 2>/dev/null
  expect "$device device, KVM $FAKE_KVM: the accelerator" "$wanted" "$accel"
  expect "$device device, KVM $FAKE_KVM: qemu runs" "$runs" "$(wc -l <"$FAKE_QEMU_CALLS")"
  # The crawling qemu would sleep for a minute: only the probe's cap ends it
  # sooner (its kill comes 2 s after the cap).
  expect "$device device, KVM $FAKE_KVM: chosen within the probe's cap" yes \
    "$( ((SECONDS - chosen_at <= probe_cap + 4)) && echo yes)"
done <<'EOF'
kvm runs kvm 1
kvm refuses tcg,thread=multi 1
kvm silent tcg,thread=multi 1
kvm garbles tcg,thread=multi 1
kvm crawls tcg,thread=multi 1
absent runs tcg,thread=multi 0
EOF
left=
while read -r pid; do
  ! kill -0 "$pid" 2>/dev/null || left+=" $pid"
done <"$FAKE_QEMU_PIDS"
expect "the crawling probe's qemu ended with it" "" "$left"

if PATH=$real_path probe_guest tcg; then probe=ran; else probe="did not run"; fi
expect "the probe guest under qemu's own emulation" ran "$probe"

# A boot: the console as the PC left it (spoke, made empty as qemu makes
# it, or never made), the PC, STOP (- for none), the limit; then what run_pc
# made of it.
stops_at_once() { true; }
console=$work/console.log
while IFS='|' read -r said pc stop limit wanted status; do
  rm -f "$console"
  case $said in
    spoke) echo "[    0.000000] Linux version" >"$console" ;;
    empty) : >"$console" ;;
  esac
  read -r -a pc_qemu <<<"$pc"
  run_pc "$pc" "$limit" "$console" "${stop#-}" 2>"$work/said"
  case_name="$said console, $pc, stop $stop, limit $limit"
  expect "$case_name: the outcome" "$wanted" "$pc_outcome"
  expect "$case_name: the status" "$status" "$pc_status"
  expect "$case_name: no PC left running" "" "$(jobs -p)"
done <<'EOF'
spoke|true|-|30|ended|0
spoke|false|-|30|ended|1
spoke|sleep 60|-|2|timeout|137
spoke|sleep 60|stops_at_once|30|stopped|137
empty|sleep 60|-|30|silent|137
missing|sleep 60|-|30|silent|137
EOF
said=$(<"$work/said")
expect "the silent boot's message names the accelerator and the console" yes \
  "$([[ $said == *"-accel $accel"* && $said == *"$console"* ]] && echo yes)"

echo "pc-test: $passed passed, $failed failed" >&2
((failed == 0))
