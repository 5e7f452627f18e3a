#!/usr/bin/env bash
# Shows that ./run.sh and ./test.sh pass on a fresh minimal Debian 12: builds a minimal bookworm root
# (debootstrap --variant=minbase: no git, no sudo, no compiler, no manual pages) from this machine's own
# Debian mirror, copies a clean clone of the checkout's last commit into it, and runs both scripts there
#   1. as root, in the bare root: every package the project needs comes from scripts/packages.sh;
#   2. as an ordinary user with passwordless sudo, in a fresh clone of its own: the build and the tests
#      as someone whom file permissions stop, and the install step through sudo (a package the build
#      needs is removed first, so that the user's ./run.sh has to install it).
# Prints both results and exits non-zero unless both pass. Run by hand, as root (it calls debootstrap,
# chroot and mount), from anywhere in the checkout:
#   sudo scripts/fresh_debian.sh [--keep] [--root DIR]
# --root DIR: where the root goes (default: build/fresh-debian in the checkout; anything there is
# replaced). --keep: leave the root in place afterwards, to look around in it (the logs are in its
# /var/log/rsimage). RSIMAGE_JOBS, when set, is passed on (at most that many compiler and test jobs).
# Needs the network to reach the Debian mirror, several GB of disk, and 10-40 minutes per pass.
set -euo pipefail
# The whole script is one block, read before any of it runs: the checkout may change during the hour this
# takes, and bash would otherwise go on reading the changed file.
{
keep=0
root=""
while (($#)); do
  case $1 in
    --keep) keep=1 ;;
    --root) root=${2:?--root needs a folder}; shift ;;
    *) echo "usage: $0 [--keep] [--root DIR]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_debian.sh: run it as root (debootstrap, chroot and mount need it)" >&2
  exit 2
fi

checkout=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$checkout" rev-parse HEAD)
root=$(realpath -m "${root:-$checkout/build/fresh-debian}")
user=builder
suite=bookworm

# The machine's Debian sources as "URI SUITE" lines, from both formats: one-line entries in
# sources.list(.d/*.list) and deb822 stanzas in sources.list.d/*.sources.
apt_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # deb [options] URI SUITE COMPONENTS...
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }; print $i, $(i + 1) }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no") for (u in uris) for (s in suites) print uris[u], suites[s]
                            types = ""; enabled = ""; delete uris; delete suites }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         { key = tolower($1); sub(/:$/, "", key) }
         key == "types" { types = $0; sub(/^[^:]*:[ \t]*/, "", types) }
         key == "enabled" { enabled = tolower($2) }
         key == "uris" { for (i = 2; i <= NF; i++) uris[i] = $i }
         key == "suites" { for (i = 2; i <= NF; i++) suites[i] = $i }
         END { flush() }' "$file"
  done
}
sources=$(apt_sources | awk -v suite="$suite" '$2 == suite || index($2, suite "-") == 1' | sort -u)
mirror=$(awk -v suite="$suite" '$2 == suite { print $1; exit }' <<<"$sources")
if [ -z "$mirror" ]; then
  echo "fresh_debian.sh: no Debian $suite mirror in this machine's apt sources" >&2
  exit 1
fi

# Everything mounted in the root comes off again on every way out, before anything is removed; the
# removal never crosses into another file system, should an unmount have failed.
mounts=()
cleanup() {
  local status=$? i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" || true
  done
  if ((!keep)) && [ -d "$root" ]; then
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -e "$root" ]; then
  if findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)"; then
    echo "fresh_debian.sh: something is still mounted under $root; unmount it first" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
fi
command -v debootstrap >/dev/null || {
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
}

start=$SECONDS
echo "== debootstrap --variant=minbase $suite from $mirror into $root"
mkdir -p "$root"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 20 "$root.debootstrap.log" >&2
  exit 1
}
mv "$root.debootstrap.log" "$root/var/log/debootstrap-run.log"
# The same suites as this machine (updates and security too), so that the root gets what it would get.
awk '{ print "deb", $1, $2, "main" }' <<<"$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "== root made in $((SECONDS - start)) s"

# The emulator, the sanitizers and the tests read /proc; the tests write to /dev/null and /dev/full.
for mount in proc sys dev; do
  mkdir -p "$root/$mount"
  mounts+=("$root/$mount")
  case $mount in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount --rbind /sys "$root/sys"; mount --make-rslave "$root/sys" ;;
    dev) mount --rbind /dev "$root/dev"; mount --make-rslave "$root/dev" ;;
  esac
done

# in_root COMMAND...: COMMAND in the root with a clean environment (what a login would have).
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM="${TERM:-dumb}" ${RSIMAGE_JOBS:+RSIMAGE_JOBS=$RSIMAGE_JOBS} "$@"
}
# as_user COMMAND: the shell command COMMAND in the root as the ordinary user, through a login shell.
as_user() {
  in_root runuser -l "$user" -c "${RSIMAGE_JOBS:+export RSIMAGE_JOBS=$RSIMAGE_JOBS; }$1"
}
# clone_into FOLDER OWNER: a clean clone of the checkout's last commit (nothing uncommitted comes along).
clone_into() {
  git clone --quiet --no-checkout "$checkout" "$root$1"
  git -C "$root$1" -c advice.detachedHead=false checkout --quiet "$commit"
  in_root chown -R "$2:$2" "$1"
}

mkdir -p "$root/var/log/rsimage"
results=()
failed=0
# pass NAME RUNNER FOLDER: ./run.sh and then ./test.sh in FOLDER through RUNNER (root_shell or as_user),
# each logged; the result goes into `results`.
pass() {
  local name=$1 runner=$2 folder=$3 step status begin summary=() joined
  for step in run test; do
    begin=$SECONDS
    echo "== $name: ./$step.sh (log: $root/var/log/rsimage/$name-$step.log)"
    set +e
    "$runner" "cd $folder && ./$step.sh" 2>&1 | tee "$root/var/log/rsimage/$name-$step.log"
    status=${PIPESTATUS[0]}
    set -e
    summary+=("./$step.sh $( ((status == 0)) && echo passed || echo "FAILED (exit $status)") in $((SECONDS - begin)) s")
    if ((status != 0)); then
      failed=1
      break
    fi
  done
  printf -v joined '%s, ' "${summary[@]}"
  results+=("$name: ${joined%, }")
}
root_shell() { in_root bash -c "$1"; }

echo "== pass 1: root, on the bare minimal system"
clone_into /root/rsimage root
pass root root_shell /root/rsimage

echo "== pass 2: an ordinary user with sudo, in a fresh clone"
in_root bash -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo' \
  >"$root/var/log/rsimage/sudo-install.log" 2>&1
in_root useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 0440 "$root/etc/sudoers.d/$user"
# A package that the build needs (CLI11's headers, which nothing else depends on), taken away again so
# that the user's ./run.sh has to install it through sudo before it can build.
in_root apt-get remove -y -qq libcli11-dev >"$root/var/log/rsimage/remove.log" 2>&1
clone_into "/home/$user/rsimage" "$user"
pass user as_user "/home/$user/rsimage"

echo
echo "fresh Debian $suite (minbase), commit ${commit:0:12}, in $((SECONDS - start)) s:"
printf '  %s\n' "${results[@]}"
if ((failed)); then
  echo "FAILED" >&2
  exit 1
fi
echo "both passes passed"
exit 0
}
