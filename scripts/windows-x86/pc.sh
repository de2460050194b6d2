# The emulated PC shared by the legs that boot it (sourced, not run):
# scripts/test-windows-x86.sh, the 32-bit program's tests, and
# scripts/test-power-cut.sh, the power cut after the summary. Its image is
# built once per recipe and kept in the user's cache; every wait ends by the
# step's own cap or by the test command's deadline, whichever comes first.
#
# Its messages start with pc_name, the sourcing script's name.
# COMMA2CRLF_TEST_DEADLINE, when set, is the epoch second by which the whole
# test command must be over (scripts/test.sh sets it).

guest_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$guest_dir/../.." && pwd)
pc_name=$(basename "$0" .sh)

say() { echo "$pc_name: $*" >&2; }
fail() { say "$*"; exit 1; }

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

# The caps of the waits, in seconds, sized so that on a fresh two-core
# machine a 60-minute test command still fits: the image took 10 minutes to
# build there, its first boot 5 of them.
lock_cap=900
image_cap=1500
prepare_cap=900

# limit_for STEP CAP: sets limit to the smaller of CAP and the time left to
# the test command's deadline; fails, naming the step, when none is left.
limit_for() {
  local step=$1 cap=$2 left
  limit=$cap
  if [[ -n ${COMMA2CRLF_TEST_DEADLINE-} ]]; then
    left=$((COMMA2CRLF_TEST_DEADLINE - $(date +%s)))
    ((left >= limit)) || limit=$left
  fi
  ((limit > 0)) || fail "no time left for $step before the test command's deadline"
}

# The PC, for every boot: the prepare boot and the runs must see the same.
machine=(-machine q35 -cpu max,-smap -smp 2 -m 4G
         -nodefaults -no-user-config -display none -vga none -nic none -no-reboot)
# -smap: with it, qemu 7.2's emulation makes the guest kernel oops on the
# return to every 32-bit Wine process.

# probe_guest ACCEL: succeeds when a guest run under ACCEL got to its end
# within probe_cap seconds. It is a boot sector that counts down 2^27 (a
# fraction of a second under any accelerator worth using, qemu's emulation
# included), writes K to its serial port and makes qemu exit. A KVM that
# opens and takes a guest can still be useless: in a virtual machine
# without svm/vmx it may run the guest an instruction at a time, a thousand
# times slower than qemu's own emulation, and a kernel booted so never
# prints a byte. A character alone still arrives there, in 3 s.
probe_cap=10
probe_guest() {
  local dir arrived=1
  dir=$(mktemp -d "${TMPDIR:-/tmp}/comma2crlf-accel.XXXXXX")
  # mov ecx,2^27; 1: dec ecx; jnz 1b; mov dx,0x3f8; mov al,'K'; out dx,al;
  # out 0xf4,al (qemu's isa-debug-exit); 2: cli; hlt; jmp 2b
  { printf '\x66\xb9\x00\x00\x00\x08\x66\x49\x75\xfc\xba\xf8\x03\xb0K\xee\xe6\xf4\xfa\xf4\xeb\xfc'
    head -c 488 /dev/zero
    printf '\x55\xaa'; } >"$dir/boot.img"
  # SeaBIOS reads no disk smaller than a cylinder.
  truncate -s 1M "$dir/boot.img"
  timeout -k 2 "$probe_cap" qemu-system-x86_64 -accel "$1" -machine q35 -nodefaults \
    -no-user-config -display none -no-reboot -serial "file:$dir/serial" \
    -device isa-debug-exit,iobase=0xf4,iosize=4 -drive "file=$dir/boot.img,format=raw,if=ide" \
    </dev/null >/dev/null 2>&1 || true
  [[ $(cat "$dir/serial" 2>/dev/null) != K ]] || arrived=0
  rm -rf "$dir"
  return "$arrived"
}

# choose_accel DEVICE: sets accel to KVM where this user may open DEVICE
# and the probe guest runs under it, else to qemu's own emulation. The PC is
# the same either way, so the image's key leaves the accelerator out. Each
# script chooses once qemu is installed, before its first boot.
choose_accel() {
  accel=tcg,thread=multi
  if [[ ! -e $1 ]]; then
    say "no $1: the emulated PC runs on qemu's own emulation (tcg)"
  elif [[ ! -r $1 || ! -w $1 ]]; then
    say "$1 is not open to this user: the emulated PC runs on qemu's own emulation (tcg)"
  elif ! probe_guest kvm; then
    say "KVM did not run a probe guest within $probe_cap s: the emulated PC runs on qemu's own emulation (tcg)"
  else
    accel=kvm
    say "the emulated PC runs on KVM"
  fi
}

# hold_lock FD CAP WHAT [WHO]: holds the lock open on FD, waiting at most
# CAP seconds (and never past the deadline) while WHO holds it, saying so.
hold_lock() {
  local limit
  flock -n "$1" && return 0
  limit_for "$3" "$2"
  say "waiting for $3${4:+ ($4 holds it)}"
  flock -w "$limit" "$1" || fail "timed out after $limit s waiting for $3"
}

heavy_lock=/tmp/comma2crlf-heavy.lock
# take_heavy_lock STEP: holds the heavy lock on fd 7, which every command
# run under it must close. It is shared with benchmarks and the other
# trees' emulated runs: held for one build or one boot at a time.
take_heavy_lock() {
  [[ -e $heavy_lock ]] || : >"$heavy_lock"
  exec 7<"$heavy_lock"
  hold_lock 7 "$lock_cap" "$heavy_lock before $1" "a benchmark or another emulated run"
}

# show_console CONSOLE [RESULTS NAME...]: the PC's console and the named
# results' logs, what a failure shows.
show_console() {
  local console=$1 results=${2-}
  shift 2 || shift $#
  echo "---- the emulated PC's console (last 150 lines of $console) ----" >&2
  tail -n 150 "$console" >&2 || true
  for name in "$@"; do
    [[ -f $results/$name ]] || continue
    echo "---- $name in the emulated PC (last 150 lines) ----" >&2
    tail -n 150 "$results/$name" >&2
  done
  echo "----" >&2
}

# pc_command IMAGE_DIR MODE CONSOLE_LOG KERNEL_WORDS QEMU_OPTIONS...: sets
# pc_qemu to the command that boots the PC. edd=off keeps the kernel's
# real-mode setup from writing to the console, so that its first byte comes
# from the kernel itself, running.
pc_command() {
  local image=$1 mode=$2 console=$3 words=$4
  shift 4
  pc_qemu=(qemu-system-x86_64 "${machine[@]}" -accel "$accel"
    -serial "file:$console" -kernel "$image/vmlinuz" -initrd "$image/initrd.img"
    -append "root=/dev/vda rw init=/sbin/comma2crlf-init console=ttyS0 edd=off panic=-1 oops=panic comma2crlf.mode=$mode $words"
    "$@")
}

# How long a boot's console may stay empty. Under qemu's emulation the
# kernel's first line came after 3 s here, 6 s on two cores that two busy
# loops shared; a guest that the accelerator does not run shows nothing at
# all, and waiting on for the step's cap (up to half an hour) would tell no
# more.
console_cap=90

# pause_a_second: fails after a second; run_pc's STOP when nothing stops
# the PC early.
pause_a_second() {
  sleep 1
  return 1
}

# run_pc STEP LIMIT CONSOLE_LOG [STOP]: runs pc_qemu until it ends, setting
# pc_outcome: ended (pc_status is qemu's status), else the PC is killed
# (no shutdown, no sync) and it is stopped once STOP, a command that waits
# up to a second, succeeds; timeout after LIMIT s; silent once the console
# is still empty after console_cap s. booted_at is when it started. qemu
# holds none of the callers' descriptors: 7 is the heavy lock, 5 and 6 the
# power cut's signal pipe. It runs in the background, where the shell has
# it ignore Ctrl-C: an interrupted script ends it itself.
run_pc() {
  local step=$1 limit=$2 console=$3 stop=${4:-pause_a_second} pid
  booted_at=$SECONDS
  "${pc_qemu[@]}" 5<&- 6<&- 7<&- &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null; exit 130' INT TERM
  pc_outcome=
  while [[ -z $pc_outcome ]]; do
    if "$stop"; then
      pc_outcome=stopped
    elif ! kill -0 "$pid" 2>/dev/null; then
      pc_outcome=ended
    elif ((SECONDS - booted_at >= limit)); then
      pc_outcome=timeout
    elif [[ ! -s $console ]] && ((SECONDS - booted_at >= console_cap)); then
      pc_outcome=silent
    fi
  done
  [[ $pc_outcome == ended ]] || kill -KILL "$pid" 2>/dev/null || true
  pc_status=0
  # (Quietly: the shell would report the kill it was told to do.)
  { wait "$pid"; } 2>/dev/null || pc_status=$?
  trap - INT TERM
  case $pc_outcome in
    silent)
      say "$step: the emulated PC's console stayed empty for $console_cap s under -accel $accel; its log: $console"
      ;;
    timeout)
      say "$step: the emulated PC was still running after $limit s under -accel $accel; its console: $console"
      ;;
  esac
}

# boot_pc STEP CAP IMAGE_DIR MODE CONSOLE_LOG KERNEL_WORDS QEMU_OPTIONS...:
# boots the PC until it powers off; fails unless it did, with status 0.
boot_pc() {
  local step=$1 cap=$2 console=$5 limit
  shift 2
  pc_command "$@"
  take_heavy_lock "$step"
  limit_for "$step" "$cap"
  run_pc "$step" "$limit" "$console"
  exec 7<&-
  if [[ $pc_outcome != ended ]]; then
    return 1
  elif [[ $pc_status -ne 0 ]]; then
    say "$step: qemu ended with status $pc_status"
    return 1
  fi
}

# read_results RESULTS_DISK DIR CONSOLE_LOG: the guest's results tar,
# unpacked; fails if the guest did not finish (no status) or its kernel
# went wrong.
read_results() {
  local disk=$1 dir=$2 console=$3
  mkdir -p "$dir"
  tar -xf "$disk" -C "$dir" 2>/dev/null || true
  if grep -Eq 'Oops|BUG:|Kernel panic|Call Trace|segfault at|general protection' "$console"; then
    say "the emulated PC's kernel reported a fault"
    return 1
  fi
  [[ -f $dir/status ]] || { say "the emulated PC left no results"; return 1; }
}

# host_package_source: sets archive to the Debian archive the host's apt
# uses, and http_proxy_for_apt, https_proxy_for_apt to its proxies (apt's
# own setting first, else the environment's, as apt itself does).
host_package_source() {
  local http='' https='' indexes
  # The archive's name comes from its Release file: if none is fetched yet,
  # apt fetches them and is asked again.
  for indexes in kept fetched; do
    [[ $indexes == kept ]] || "${as_root[@]}" apt-get update -qq
    archive=$(apt-get indextargets --format '$(REPO_URI) $(ORIGIN) $(LABEL) $(TARGET_OF)' \
                'Identifier: Packages' 2>/dev/null |
              awk '$2 == "Debian" && $3 == "Debian" && $4 == "deb" { print $1; exit }')
    [[ -z $archive ]] || break
  done
  [[ -n $archive ]] || fail "the host's apt has no source for the Debian archive"
  eval "$(apt-config shell http Acquire::http::Proxy https Acquire::https::Proxy)"
  [[ $http != DIRECT ]] || http=
  [[ $https != DIRECT ]] || https=
  http_proxy_for_apt=${http:-${http_proxy-}}
  https_proxy_for_apt=${https:-${https_proxy-}}
}

cache=${XDG_CACHE_HOME:-$HOME/.cache}/comma2crlf
# What decides the image's contents: its recipe and the PC it boots in.
key=$(cat "$guest_dir/make-image.sh" "$guest_dir/init" "$source_dir/scripts/wine-emulator.sh" \
        <(printf '%s\n' "${machine[@]}") | sha256sum | cut -c1-16)
image=$cache/windows-x86-$key

build_image() {
  local partial=$image.partial kept=$image.failed started limit status=0
  "${as_root[@]}" rm -rf --one-file-system "$partial" "$kept"
  mkdir -p "$partial"
  host_package_source
  say "building the emulated PC's image into $image from $archive (once; about 10 minutes)"
  take_heavy_lock "building the image"
  limit_for "building the image" "$image_cap"
  started=$SECONDS
  timeout -k 30 "$limit" "${as_root[@]}" \
    bash "$guest_dir/make-image.sh" "$partial/work" "$partial" \
    "$archive" "$http_proxy_for_apt" "$https_proxy_for_apt" >"$partial/build.log" 2>&1 7<&- ||
    status=$?
  exec 7<&-
  if [[ $status -ne 0 ]]; then
    # Its scratch (gigabytes) goes; its log stays, small, where it says.
    mkdir -p "$kept"
    cp "$partial/build.log" "$kept/"
    "${as_root[@]}" rm -rf --one-file-system "$partial"
    tail -n 60 "$kept/build.log" >&2
    [[ $status -ne 124 && $status -ne 137 ]] || say "building the image timed out after $limit s"
    fail "building the image failed; its log: $kept/build.log"
  fi
  [[ ${#as_root[@]} -eq 0 ]] || "${as_root[@]}" chown -R "$(id -u):$(id -g)" "$partial"
  say "image built in $((SECONDS - started)) s; finishing its install and making its Wine prefix in a first boot"

  # The one boot that writes the image: the packages' install finished and
  # the Wine prefix made, once.
  truncate -s 1M "$partial/no-inputs.img"
  truncate -s 16M "$partial/results.img"
  if ! boot_pc "the image's first boot" "$prepare_cap" "$partial" prepare \
         "$partial/prepare-console.log" "" \
         -drive "file=$partial/root.ext4,format=raw,if=virtio" \
         -drive "file=$partial/no-inputs.img,format=raw,if=virtio,readonly=on" \
         -drive "file=$partial/results.img,format=raw,if=virtio" ||
     ! read_results "$partial/results.img" "$partial/results" "$partial/prepare-console.log" ||
     [[ $(<"$partial/results/status") != 0 ]]; then
    show_console "$partial/prepare-console.log" "$partial/results" packages.log prepare.log wine-prefix.log
    mkdir -p "$kept"
    cp "$partial/build.log" "$partial/prepare-console.log" "$kept/"
    cp "$partial"/results/*.log "$kept/" 2>/dev/null || true
    rm -rf "$partial"
    fail "the image's first boot (finishing the install, making the Wine prefix) failed; its console and logs, kept: $kept/prepare-console.log and beside it"
  fi
  rm -rf "$partial/results" "$partial/results.img" "$partial/no-inputs.img"
  say "first boot took $((SECONDS - booted_at)) s; the image took $((SECONDS - started)) s in all"
  mv "$partial" "$image"
  touch "$image/ready"
}

# ensure_image: builds the image unless this recipe's is there, and prunes
# old ones.
ensure_image() {
  local old
  mkdir -p "$cache"
  exec 8>"$cache/windows-x86.lock"
  hold_lock 8 "$image_cap" "another build of the image"
  [[ -f $image/ready ]] || build_image
  touch "$image/ready" "$image"
  # Two images are kept, the one in use and the latest other (another
  # clone's recipe); older ones go: each takes about 3 GiB.
  local images=()
  mapfile -d '' -t images < <(find "$cache" -mindepth 1 -maxdepth 1 -type d \
      -name 'windows-x86-????????????????' -printf '%T@ %p\0' | sort -z -rn | cut -z -d' ' -f2-)
  for old in "${images[@]:2}"; do
    "${as_root[@]}" rm -rf --one-file-system "$old"
  done
  exec 8>&-
}

# need_x86_program FILE: fails unless FILE is a 32-bit Windows program
# (machine 014c, as the project's Wine script reads it).
need_x86_program() {
  [[ -f $1 ]] || fail "$1 is missing (build the windows preset first)"
  [[ $(bash "$source_dir/scripts/wine-emulator.sh" --machine "$1") == 014c ]] ||
    fail "$1 is not a 32-bit Windows program"
}

# new_run NAME KEPT GUEST_SCRIPT...: a folder, run, gone on exit, whose stage
# holds the inputs as the source and build trees lay them out (so the Wine
# script and end-to-end modules work in the PC as here); the caller adds its
# programs and packs stage into $run/inputs.tar. Every run boots with
# run_drives: the image (its changes dropped), the inputs, the results.
# KEPT, emptied, is kept: the guest's consoles and results stay there until
# the next run.
new_run() {
  local name=$1
  kept=$2
  shift 2
  run=$(mktemp -d "${TMPDIR:-/tmp}/comma2crlf-$name.XXXXXX")
  trap 'rm -rf "$run"' EXIT
  rm -rf "$kept"
  mkdir -p "$kept"
  stage=$run/inputs
  mkdir -p "$stage/scripts/windows-x86" "$stage/tests/e2e" "$stage/tests/win32/e2e" "$stage/build"
  cp "$source_dir/scripts/wine-emulator.sh" "$stage/scripts/"
  (cd "$guest_dir" && cp "$@" "$stage/scripts/windows-x86/")
  cp "$source_dir"/tests/e2e/*.py "$stage/tests/e2e/"
  cp "$source_dir"/tests/win32/e2e/*.py "$stage/tests/win32/e2e/"
  run_drives=(-drive "file=$image/root.ext4,format=raw,if=virtio,snapshot=on"
              -drive "file=$run/inputs.tar,format=raw,if=virtio,readonly=on"
              -drive "file=$run/results.img,format=raw,if=virtio")
}
