#!/usr/bin/env bash
# Installs everything Orvalith needs to build, test, fuzz and benchmark on
# Debian 12 (bookworm), and proves the result works before reporting success.
#
#   tools/deps.sh [--check | --force | --selftest | --print-prefix | --help]
#
# Two parts:
#   * Debian 12 packages, installed with the system's apt-get.
#   * SDL3, SDL3_mixer and SDL3_net, which bookworm does not package. They are
#     taken from Debian's newer suites through a private apt configuration
#     (own sources list, index and cache under the cache dir), so the system's
#     apt sources, index and installed packages are never changed by it:
#       - SDL3 and SDL3_mixer are built from Debian source packages (trixie and
#         unstable); the binary SDL3 packages of those suites need a newer
#         glibc than bookworm's and are never used. The mixer's sources are
#         adapted to SDL 3.2 and patched (tools/deps/*.patch) before the build.
#       - SDL3_net is unpacked from unstable's binary packages (it only needs
#         glibc 2.14 and SDL symbols that 3.2 already has).
#     All of it lands in a versioned prefix, $ORVALITH_DEPS_ROOT/<versions>-<recipe>
#     (<recipe>: the start of a hash of everything that shapes the build, the
#     patches included), and $ORVALITH_DEPS_ROOT/current points at the prefix
#     in use. A changed recipe builds a new prefix beside the old one, which
#     stays for the builds that still use it.
#
# Once everything is in place a run only reads a stamp file and dpkg's
# database: it usually finishes in under a second and never calls apt.
#
# Environment:
#   ORVALITH_DEPS_ROOT     parent of the versioned prefixes   (/opt/orvalith-deps)
#   ORVALITH_DEPS_PREFIX   install into exactly this directory instead of a
#                          versioned one; $ORVALITH_DEPS_ROOT/current is then
#                          left alone (pointing it at .../current is the same
#                          as leaving it unset)
#   ORVALITH_DEPS_CACHE    downloads, private apt state, build trees, logs
#                                                             (/var/cache/orvalith-deps)
#   ORVALITH_DEPS_MIRROR   Debian mirror URI (default: the one in the system's
#                          /etc/apt/sources.list.d/debian.sources)
#   ORVALITH_DEPS_JOBS     parallel build jobs                (nproc)
#   ORVALITH_DEPS_FORCE=1  same as --force
#   ORVALITH_DEPS_VERBOSE=1  stream build output instead of only logging it
#
# Exit codes:
#   0  everything installed and verified
#   1  a step failed (apt, download, build, self-test); the log is named
#   2  bad usage
#   3  unsuitable environment (not root when work is needed, no apt/dpkg)
#   4  integrity failure: a checksum did not match Debian's index, or the
#      newer suites' signatures could not be verified
#   5  --check only: something is missing or out of date
set -Eeuo pipefail
shopt -s nullglob

SCRIPT_DIR=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR
readonly COMPAT_HEADER="$SCRIPT_DIR/deps/sdl3_mixer_compat.h"
# Fixes to SDL3_mixer's sources, applied in this order with patch -p1 in the
# root of Debian's source tree; a patch that does not apply exactly stops the run.
readonly MIXER_PATCHES=(
    "$SCRIPT_DIR/deps/sdl3_mixer_flac_seek.patch"   # libFLAC seeks: keep the block they hand out
)

# --- What gets installed -----------------------------------------------------

# Bump when the way the prefix is produced changes in a way the values below
# do not capture; any change to the recipe triggers a rebuild on the next run.
readonly RECIPE_REVISION=1

# Pinned versions. If one has left the archive the suite's current version is
# used instead, and the run says so loudly.
readonly SDL3_SRCPKG=libsdl3
readonly SDL3_VERSION=3.2.10+ds-1
readonly SDL3_SUITE=trixie
readonly SDL3_ORIG_SHA256=dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335

readonly MIXER_SRCPKG=libsdl3-mixer
readonly MIXER_VERSION=3.2.4+ds-1
readonly MIXER_SUITE=unstable
readonly MIXER_ORIG_SHA256=5d73172348cc2ff83d24a217a9910af4771ca264b9028737388b47f617b68704

readonly NET_VERSION=3.2.0+ds-1
readonly NET_SUITE=unstable
readonly NET_LIB_PKG=libsdl3-net0
readonly NET_LIB_SHA256=4219c1a256789fa2b92ba2f2e68af18ff462afb7e95624308c22af0e89a04142
readonly NET_DEV_PKG=libsdl3-net-dev
readonly NET_DEV_SHA256=b4e5e95ee3a2bbeb0661012eb0509d4db6bee86c233ec487e8643e211dbb14d5

SYSTEM_PKGS=(
    # toolchain
    g++ cmake ninja-build pkgconf make
    clang libclang-rt-14-dev          # libFuzzer for the fuzz target
    # unpacking and patching the Debian source packages, relocating SDL3_net
    dpkg-dev patch xz-utils patchelf debian-archive-keyring
    # Orvalith's own dependencies
    libpng-dev zlib1g-dev libtinyxml2-dev libxxhash-dev
    # tests, benchmarks and the headless display they run on
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libmimalloc-dev
    xvfb xauth openbox                 # openbox: a window manager for the fullscreen tests
    python3                            # reads CTest's results for tools/test.sh
    iproute2 util-linux                # ip and unshare: the pages' programs run with loopback alone
    tiled                              # the map editor: remakes the level fixtures (tests/level/fixtures/make.sh)
    # SDL3_mixer codecs
    libxmp-dev libvorbis-dev libflac-dev libmpg123-dev libopusfile-dev
    # SDL3 back ends: x11, wayland, offscreen/EGL, pulseaudio, alsa
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
    libxss-dev libxtst-dev libxinerama-dev libxxf86vm-dev libxkbcommon-dev
    libwayland-dev wayland-protocols libegl1-mesa-dev libgles2-mesa-dev libgl-dev
    libdrm-dev libgbm-dev libpulse-dev libasound2-dev libdbus-1-dev libudev-dev
)
# Nice to have; the build adapts when the archive lacks them.
OPTIONAL_PKGS=(libdecor-0-dev)

SDL3_CMAKE_OPTS=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_LIBDIR=lib
    -DSDL_SHARED=ON -DSDL_STATIC=OFF
    -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF
    -DSDL_X11=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON
    -DSDL_PULSEAUDIO=ON -DSDL_ALSA=ON -DSDL_DUMMYAUDIO=ON
    -DSDL_JACK=OFF -DSDL_OSS=OFF -DSDL_SNDIO=OFF -DSDL_PIPEWIRE=OFF
    -DSDL_RPATH=OFF
)
# Drivers the build must end up with; wayland is tried but not insisted on.
SDL3_REQUIRED_DRIVERS=(
    SDL_VIDEO_DRIVER_X11 SDL_VIDEO_DRIVER_OFFSCREEN SDL_VIDEO_DRIVER_DUMMY
    SDL_AUDIO_DRIVER_PULSEAUDIO SDL_AUDIO_DRIVER_ALSA SDL_AUDIO_DRIVER_DUMMY
)

MIXER_CMAKE_OPTS=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=ON
    -DSDLMIXER_TESTS=OFF -DSDLMIXER_EXAMPLES=OFF
    # The Debian tarball strips the vendored third-party code; link the
    # system's codec libraries directly so ldd shows what a binary really uses.
    -DSDLMIXER_VENDORED=OFF -DSDLMIXER_DEPS_SHARED=OFF -DSDLMIXER_STRICT=ON
    -DSDLMIXER_AIFF=ON -DSDLMIXER_WAVE=ON -DSDLMIXER_VOC=ON -DSDLMIXER_AU=ON
    -DSDLMIXER_FLAC=ON -DSDLMIXER_FLAC_LIBFLAC=ON -DSDLMIXER_FLAC_DRFLAC=OFF
    -DSDLMIXER_MP3=ON -DSDLMIXER_MP3_MPG123=ON -DSDLMIXER_MP3_DRMP3=OFF
    -DSDLMIXER_VORBIS_VORBISFILE=ON -DSDLMIXER_VORBIS_STB=OFF -DSDLMIXER_VORBIS_TREMOR=OFF
    -DSDLMIXER_OPUS=ON
    -DSDLMIXER_MOD=ON -DSDLMIXER_MOD_XMP=ON -DSDLMIXER_MOD_XMP_LITE=OFF
    # Not among Orvalith's dependencies (timidity's sources are not even in
    # the Debian tarball).
    -DSDLMIXER_MIDI=OFF -DSDLMIXER_GME=OFF -DSDLMIXER_WAVPACK=OFF
    # The mixer sits next to libSDL3 in the prefix.
    '-DCMAKE_INSTALL_RPATH=$ORIGIN'
)

# --- Settings ----------------------------------------------------------------

ROOT=${ORVALITH_DEPS_ROOT:-/opt/orvalith-deps}
ROOT=${ROOT%/}
CACHE=${ORVALITH_DEPS_CACHE:-/var/cache/orvalith-deps}
CACHE=${CACHE%/}
JOBS=${ORVALITH_DEPS_JOBS:-$(nproc 2>/dev/null || echo 2)}
VERBOSE=${ORVALITH_DEPS_VERBOSE:-0}
FORCE=${ORVALITH_DEPS_FORCE:-0}
EXPLICIT_PREFIX=${ORVALITH_DEPS_PREFIX:-}
EXPLICIT_PREFIX=${EXPLICIT_PREFIX%/}
if [[ -n $EXPLICIT_PREFIX && $EXPLICIT_PREFIX == "$ROOT/current" ]]; then
    EXPLICIT_PREFIX=
fi

readonly STAMP_NAME=.orvalith-deps.stamp
readonly PARTIAL_NAME=.orvalith-deps.partial
readonly DL_DIR=$CACHE/downloads
readonly BUILD_DIR=$CACHE/build
readonly LOG_DIR=$CACHE/logs
readonly PAPT_DIR=$CACHE/apt
readonly KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

export DEBIAN_FRONTEND=noninteractive
export LC_ALL=C

# --- Output ------------------------------------------------------------------

T0=$SECONDS
T0_MS=${EPOCHREALTIME/./}
T0_MS=${T0_MS:0:-3}
elapsed_ms() { local now=${EPOCHREALTIME/./}; echo $((${now:0:-3} - T0_MS)); }
say()  { printf '[deps] %s\n' "$*"; }
step() { printf '[deps] ==> %s\n' "$*"; }
warn() { printf '[deps] WARNING: %s\n' "$*" >&2; }
die()  { local code=$1; shift; printf '[deps] ERROR: %s\n' "$*" >&2; exit "$code"; }

on_error() {
    local rc=$? line=$1
    printf '[deps] ERROR: unexpected failure (exit %s) at %s line %s\n' "$rc" "${BASH_SOURCE[0]}" "$line" >&2
    exit 1
}
trap 'on_error $LINENO' ERR

# run_logged LOG DESCRIPTION CMD... : keep the terminal readable, keep the
# details, and show the tail of them when something breaks.
run_logged() {
    local log=$1 what=$2; shift 2
    mkdir -p "$(dirname "$log")"
    local rc=0
    if [[ $VERBOSE == 1 ]]; then
        "$@" 2>&1 </dev/null | tee "$log" || rc=${PIPESTATUS[0]}
    else
        "$@" >"$log" 2>&1 </dev/null || rc=$?
    fi
    if ((rc != 0)); then
        printf '[deps] ERROR: %s failed (exit %s); last lines of %s:\n' "$what" "$rc" "$log" >&2
        tail -n 40 "$log" | sed 's/^/    | /' >&2
    fi
    return "$rc"
}

usage() {
    sed -n '2,/^set -Eeuo/{/^set -Eeuo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
}

# --- Recipe and stamp --------------------------------------------------------

recipe_id() {
    local compat_sum=missing patch patch_sums=()
    [[ -r $COMPAT_HEADER ]] && compat_sum=$(sha256sum "$COMPAT_HEADER" | cut -d' ' -f1)
    for patch in "${MIXER_PATCHES[@]}"; do
        if [[ -r $patch ]]; then
            patch_sums+=("$(basename "$patch"):$(sha256sum "$patch" | cut -d' ' -f1)")
        else
            patch_sums+=("$(basename "$patch"):missing")
        fi
    done
    {
        echo "rev=$RECIPE_REVISION"
        echo "sdl3=$SDL3_SRCPKG $SDL3_VERSION $SDL3_SUITE $SDL3_ORIG_SHA256"
        echo "mixer=$MIXER_SRCPKG $MIXER_VERSION $MIXER_SUITE $MIXER_ORIG_SHA256"
        echo "net=$NET_VERSION $NET_SUITE $NET_LIB_SHA256 $NET_DEV_SHA256"
        echo "sdl3opts=${SDL3_CMAKE_OPTS[*]}"
        echo "mixeropts=${MIXER_CMAKE_OPTS[*]}"
        echo "compat=$compat_sum"
        echo "mixerpatches=${patch_sums[*]}"
    } | sha256sum | cut -d' ' -f1
}

stamp_get() { # stamp_get FILE KEY
    sed -n "s/^$2=//p" "$1" 2>/dev/null | head -n1
}

# The prefix this run is about: an explicit one, or whatever current points at.
active_prefix() {
    if [[ -n $EXPLICIT_PREFIX ]]; then
        echo "$EXPLICIT_PREFIX"
    elif [[ -L $ROOT/current || -d $ROOT/current ]]; then
        readlink -f "$ROOT/current"
    fi
}

# Packages that must be installed: everything, minus optional packages the
# archive did not have when the prefix was built.
wanted_packages() {
    local stamp=${1:-} skipped=" " p
    [[ -n $stamp ]] && skipped=" $(stamp_get "$stamp" skipped_packages) "
    printf '%s\n' "${SYSTEM_PKGS[@]}"
    for p in "${OPTIONAL_PKGS[@]}"; do
        [[ $skipped == *" $p "* ]] || echo "$p"
    done
}

missing_packages() { # missing_packages PKG... -> names not fully installed
    local installed
    # dpkg-query fails when it has never heard of a name; the loop below
    # reports those as missing all the same.
    installed=$({ dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null || true; } |
        awk '$2 == "ii" { sub(/:.*/, "", $1); print $1 }')
    local -A have=()
    local p
    while read -r p; do
        [[ -n $p ]] && have[$p]=1
    done <<<"$installed"
    for p in "$@"; do
        [[ -n ${have[$p]:-} ]] || echo "$p"
    done
}

# prefix_ready PREFIX: the stamp matches this recipe, the libraries are there
# and every system package is installed. Reads files and dpkg's database only.
prefix_ready() {
    local prefix=$1 stamp=$1/$STAMP_NAME
    [[ -f $stamp && ! -e $prefix/$PARTIAL_NAME ]] || return 1
    [[ $(stamp_get "$stamp" recipe) == "$(recipe_id)" ]] || return 1
    local f
    for f in lib/libSDL3.so.0 lib/libSDL3_mixer.so.0 lib/libSDL3_net.so.0 \
             lib/cmake/SDL3/SDL3Config.cmake lib/cmake/SDL3_mixer/SDL3_mixerConfig.cmake \
             lib/cmake/SDL3_net/SDL3_netConfig.cmake \
             lib/pkgconfig/sdl3.pc lib/pkgconfig/sdl3-mixer.pc lib/pkgconfig/sdl3-net.pc; do
        [[ -e $prefix/$f ]] || return 1
    done
    local wanted missing
    mapfile -t wanted < <(wanted_packages "$stamp")
    missing=$(missing_packages "${wanted[@]}")
    [[ -z $missing ]]
}

# --- System packages ---------------------------------------------------------

apt_lists_present() {
    local f
    for f in /var/lib/apt/lists/*_Packages*; do return 0; done
    return 1
}

# Another apt/dpkg (unattended upgrades, a parallel job) may hold the locks;
# wait for it rather than fail.
apt_with_lock_retry() {
    local log=$1 what=$2; shift 2
    local tries=0
    while :; do
        if run_logged "$log" "$what" "$@"; then
            return 0
        fi
        if grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$log" && ((tries < 60)); then
            tries=$((tries + 1))
            say "apt is busy (another apt/dpkg holds its lock); waiting 10 s ($tries/60)"
            sleep 10
            continue
        fi
        return 1
    done
}

system_apt_update() {
    say "apt-get update (system sources)"
    apt_with_lock_retry "$LOG_DIR/apt-update.log" "apt-get update" \
        apt-get -o DPkg::Lock::Timeout=600 update
}

system_apt_install() {
    apt_with_lock_retry "$LOG_DIR/apt-install.log" "apt-get install" \
        apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "$@"
}

SKIPPED_PKGS=()
ensure_system_packages() {
    step "Debian packages"
    local missing=() opt_missing=() p
    mapfile -t missing < <(missing_packages "${SYSTEM_PKGS[@]}")
    mapfile -t opt_missing < <(missing_packages "${OPTIONAL_PKGS[@]}")
    if ((${#missing[@]} == 0 && ${#opt_missing[@]} == 0)); then
        say "all $((${#SYSTEM_PKGS[@]} + ${#OPTIONAL_PKGS[@]})) packages already installed"
        return 0
    fi

    local updated=0
    if ! apt_lists_present; then
        system_apt_update
        updated=1
    fi
    for p in "${opt_missing[@]}"; do
        if apt-cache show "$p" >/dev/null 2>&1 || { ((updated == 0)) && system_apt_update && updated=1 &&
            apt-cache show "$p" >/dev/null 2>&1; }; then
            missing+=("$p")
        else
            warn "optional package $p is not in this machine's archive; building without it"
            SKIPPED_PKGS+=("$p")
        fi
    done
    ((${#missing[@]} == 0)) && return 0

    say "installing ${#missing[@]} package(s): ${missing[*]}"
    if ! system_apt_install "${missing[@]}"; then
        ((updated == 0)) || die 1 "apt-get install failed; see $LOG_DIR/apt-install.log"
        # Stale package lists are the usual cause (404s, unknown names).
        say "retrying after refreshing the package lists"
        system_apt_update || die 1 "apt-get update failed; see $LOG_DIR/apt-update.log"
        system_apt_install "${missing[@]}" || die 1 "apt-get install failed; see $LOG_DIR/apt-install.log"
    fi
    local still
    still=$(missing_packages "${missing[@]}")
    [[ -z $still ]] || die 1 "still not installed after apt-get: $still"
    say "installed"
}

# --- Private apt view of trixie and unstable ---------------------------------

detect_mirror() {
    if [[ -n ${ORVALITH_DEPS_MIRROR:-} ]]; then
        echo "${ORVALITH_DEPS_MIRROR%/}"
        return
    fi
    local uri=
    local f=/etc/apt/sources.list.d/debian.sources
    if [[ -r $f ]]; then
        # The stanza of the main archive (not the security one).
        uri=$(awk 'BEGIN { RS = ""; FS = "\n" }
            {
                u = ""; s = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/)   { u = $i; sub(/^URIs:[ \t]*/, "", u) }
                    if ($i ~ /^Suites:/) { s = $i }
                }
                if (u != "" && s !~ /-security/) { split(u, a, /[ \t]+/); print a[1]; exit }
            }' "$f")
    fi
    if [[ -z $uri && -r /etc/apt/sources.list ]]; then
        uri=$(awk '$1 == "deb" {
                for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { if ($(i+1) !~ /-security/) { print $i; exit } else break }
            }' /etc/apt/sources.list)
    fi
    uri=${uri:-http://deb.debian.org/debian}
    echo "${uri%/}"
}

PAPT=()
PRIVATE_REFRESHED=0
setup_private_apt() {
    local mirror=$1
    mkdir -p "$PAPT_DIR/lists/partial" "$PAPT_DIR/cache/archives/partial" "$PAPT_DIR/etc/parts.d" "$DL_DIR"
    # apt downloads as _apt when it can; let it write where it downloads.
    if id _apt >/dev/null 2>&1; then
        chown _apt "$PAPT_DIR/lists/partial" "$PAPT_DIR/cache/archives/partial" "$DL_DIR"
    fi
    local list=$PAPT_DIR/etc/sources.list tmp
    tmp=$(mktemp)
    {
        local suite
        for suite in trixie unstable; do
            echo "deb [arch=amd64 signed-by=$KEYRING] $mirror $suite main"
            echo "deb-src [signed-by=$KEYRING] $mirror $suite main"
        done
    } >"$tmp"
    if ! cmp -s "$tmp" "$list"; then
        mv "$tmp" "$list"
        rm -f "$PAPT_DIR/lists/.fresh"
    else
        rm -f "$tmp"
    fi
    PAPT=(
        -o "Dir::Etc::sourcelist=$list"
        -o "Dir::Etc::sourceparts=$PAPT_DIR/etc/parts.d"
        -o "Dir::Etc::preferences=/dev/null"
        -o "Dir::Etc::preferencesparts=$PAPT_DIR/etc/parts.d"
        -o "Dir::State::Lists=$PAPT_DIR/lists"
        -o "Dir::Cache=$PAPT_DIR/cache"
        -o "Dir::Cache::archives=$PAPT_DIR/cache/archives"
        -o "APT::Default-Release="
        -o "Acquire::Languages=none"
        -o "APT::Architectures::=amd64"
    )
}

private_apt_update() {
    local log=$LOG_DIR/apt-private-update.log
    say "fetching the trixie + unstable indexes into $PAPT_DIR (system apt untouched)"
    local rc=0
    run_logged "$log" "private apt-get update" apt-get "${PAPT[@]}" update || rc=$?
    if grep -qE 'NO_PUBKEY|EXPKEYSIG|BADSIG|is not signed|GPG error|signatures were invalid|Signature by key' "$log"; then
        # The archive's signing keys rotate with each release. A newer
        # debian-archive-keyring comes from bookworm itself, authenticated by
        # the keys this machine already trusts, so upgrading it keeps the
        # chain of trust intact. Checks are never switched off.
        warn "could not verify the signatures of trixie/unstable with $KEYRING"
        say "upgrading debian-archive-keyring from bookworm and trying again"
        system_apt_update || true
        system_apt_install --only-upgrade debian-archive-keyring || true
        rc=0
        run_logged "$log" "private apt-get update" apt-get "${PAPT[@]}" update || rc=$?
        if grep -qE 'NO_PUBKEY|EXPKEYSIG|BADSIG|is not signed|GPG error|signatures were invalid' "$log"; then
            die 4 "the Release files of trixie/unstable cannot be verified with this machine's keyring; see $log"
        fi
    fi
    ((rc == 0)) || die 1 "private apt-get update failed; see $log"
    touch "$PAPT_DIR/lists/.fresh"
    PRIVATE_REFRESHED=1
}

private_lists_present() {
    [[ -e $PAPT_DIR/lists/.fresh ]] || return 1
    local s
    for s in trixie unstable; do
        local found=("$PAPT_DIR"/lists/*_dists_"${s}"_InRelease)
        ((${#found[@]} > 0)) || return 1
    done
}

# print_uris KIND SPEC: apt's own list of files for a source or binary
# package, as "URL NAME SIZE SHA256" lines. Runs in an empty directory since
# apt leaves out files it finds already downloaded.
print_uris() {
    local kind=$1 spec=$2 empty
    empty=$(mktemp -d)
    local out rc=0
    out=$(cd "$empty" && apt-get "${PAPT[@]}" "$kind" --print-uris "$spec" 2>/dev/null) || rc=$?
    rmdir "$empty"
    ((rc == 0)) || return 1
    awk '/^'\''/ { u = $1; gsub(/'\''/, "", u); h = $4; sub(/^SHA256:/, "", h); print u, $2, $3, h }' <<<"$out"
}

# resolve KIND PKG PINNED SUITE: prints the file list for the pinned version,
# or for the version the suite lists now when the pinned one is gone.
resolve() {
    local kind=$1 pkg=$2 pinned=$3 suite=$4 uris
    if uris=$(print_uris "$kind" "$pkg=$pinned") && [[ -n $uris ]]; then
        echo "$uris"
        return 0
    fi
    if uris=$(print_uris "$kind" "$pkg/$suite") && [[ -n $uris ]]; then
        echo "$uris"
        return 0
    fi
    return 1
}

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

# fetch KIND SPEC URIS: makes sure every listed file sits in the download
# cache with the SHA256 that Debian's index gives for it.
fetch() {
    local kind=$1 spec=$2 uris=$3
    local need=0 name sha
    while read -r _ name _ sha; do
        [[ -f $DL_DIR/$name && $(sha256_of "$DL_DIR/$name") == "$sha" ]] || need=1
    done <<<"$uris"
    if ((need)); then
        say "downloading $spec"
        if [[ $kind == source ]]; then
            run_logged "$LOG_DIR/download-${spec%%=*}.log" "apt-get source --download-only $spec" \
                bash -c 'cd "$1" && shift && exec "$@"' _ "$DL_DIR" \
                apt-get "${PAPT[@]}" source --download-only "$spec" || return 1
        else
            run_logged "$LOG_DIR/download-${spec%%=*}.log" "apt-get download $spec" \
                bash -c 'cd "$1" && shift && exec "$@"' _ "$DL_DIR" \
                apt-get "${PAPT[@]}" download "$spec" || return 1
        fi
    else
        say "using cached $spec"
    fi
    while read -r _ name _ sha; do
        local got
        got=$(sha256_of "$DL_DIR/$name")
        if [[ $got != "$sha" ]]; then
            rm -f "$DL_DIR/$name"
            die 4 "$name: sha256 $got does not match Debian's index ($sha); removed it"
        fi
        say "  sha256 ok  $name"
    done <<<"$uris"
}

# Version embedded in a file name: libsdl3_3.2.10+ds-1.dsc -> 3.2.10+ds-1
version_from_file() { # version_from_file NAME PKG SUFFIXREGEX
    sed -E "s/^$2_//; s/$3\$//" <<<"$1"
}

upstream_of() { # 1:3.2.10+ds-1 -> 3.2.10
    local v=${1#*:}
    v=${v%-*}
    echo "${v%%+*}"
}

SDL3_USE='' MIXER_USE='' NET_USE=''
SDL3_URIS='' MIXER_URIS='' NET_LIB_URIS='' NET_DEV_URIS=

check_pin() { # check_pin WHAT PINNED USED URIS FILENAME-REGEX PINNED-SHA
    local what=$1 pinned=$2 used=$3 uris=$4 re=$5 want=$6 have
    have=$(awk -v re="$re" '$2 ~ re { print $4 }' <<<"$uris")
    if [[ $used == "$pinned" ]]; then
        [[ $have == "$want" ]] || die 4 "$what $pinned: Debian's index lists sha256 $have, expected $want"
    else
        warn "$what $pinned is no longer in the archive; FALLING BACK to $used (the version the index lists now)"
    fi
}

resolve_all() {
    local attempt dsc
    for attempt in 1 2; do
        if ((attempt == 2)) || ! private_lists_present; then
            private_apt_update
        fi
        SDL3_URIS=$(resolve source "$SDL3_SRCPKG" "$SDL3_VERSION" "$SDL3_SUITE") || continue
        MIXER_URIS=$(resolve source "$MIXER_SRCPKG" "$MIXER_VERSION" "$MIXER_SUITE") || continue
        NET_LIB_URIS=$(resolve download "$NET_LIB_PKG" "$NET_VERSION" "$NET_SUITE") || continue

        dsc=$(awk '$2 ~ /[.]dsc$/ { print $2 }' <<<"$SDL3_URIS")
        SDL3_USE=$(version_from_file "$dsc" "$SDL3_SRCPKG" '[.]dsc')
        dsc=$(awk '$2 ~ /[.]dsc$/ { print $2 }' <<<"$MIXER_URIS")
        MIXER_USE=$(version_from_file "$dsc" "$MIXER_SRCPKG" '[.]dsc')
        NET_USE=$(version_from_file "$(awk '{ print $2 }' <<<"$NET_LIB_URIS")" "$NET_LIB_PKG" '_amd64[.]deb')

        # Before settling for another version, make sure the index is not
        # simply older than the pins.
        if ((attempt == 1 && PRIVATE_REFRESHED == 0)) &&
            [[ $SDL3_USE != "$SDL3_VERSION" || $MIXER_USE != "$MIXER_VERSION" || $NET_USE != "$NET_VERSION" ]]; then
            say "a pinned version is missing from the cached index; refreshing it before falling back"
            continue
        fi
        break
    done
    [[ -n $SDL3_URIS ]] || die 1 "$SDL3_SRCPKG is not in $SDL3_SUITE"
    [[ -n $MIXER_URIS ]] || die 1 "$MIXER_SRCPKG is not in $MIXER_SUITE"
    [[ -n $NET_LIB_URIS ]] || die 1 "$NET_LIB_PKG is not in $NET_SUITE"
    NET_DEV_URIS=$(print_uris download "$NET_DEV_PKG=$NET_USE") ||
        die 1 "$NET_DEV_PKG $NET_USE (matching $NET_LIB_PKG) is not in the index"

    check_pin "SDL3 ($SDL3_SRCPKG)" "$SDL3_VERSION" "$SDL3_USE" "$SDL3_URIS" '[.]orig[.]tar[.]' "$SDL3_ORIG_SHA256"
    check_pin "SDL3_mixer ($MIXER_SRCPKG)" "$MIXER_VERSION" "$MIXER_USE" "$MIXER_URIS" '[.]orig[.]tar[.]' "$MIXER_ORIG_SHA256"
    check_pin "SDL3_net ($NET_LIB_PKG)" "$NET_VERSION" "$NET_USE" "$NET_LIB_URIS" '[.]deb$' "$NET_LIB_SHA256"
    check_pin "SDL3_net ($NET_DEV_PKG)" "$NET_VERSION" "$NET_USE" "$NET_DEV_URIS" '[.]deb$' "$NET_DEV_SHA256"
    say "SDL3 $SDL3_USE ($SDL3_SUITE, source), SDL3_mixer $MIXER_USE ($MIXER_SUITE, source), SDL3_net $NET_USE ($NET_SUITE, binary)"
}

fetch_all() {
    local attempt
    for attempt in 1 2; do
        if fetch source "$SDL3_SRCPKG=$SDL3_USE" "$SDL3_URIS" &&
            fetch source "$MIXER_SRCPKG=$MIXER_USE" "$MIXER_URIS" &&
            fetch download "$NET_LIB_PKG=$NET_USE" "$NET_LIB_URIS" &&
            fetch download "$NET_DEV_PKG=$NET_USE" "$NET_DEV_URIS"; then
            return 0
        fi
        ((attempt == 1)) || break
        # A file that vanished from the mirror means the index is stale.
        say "download failed; refreshing the private index and resolving again"
        private_apt_update
        resolve_all
    done
    die 1 "could not download the SDL3 packages; see the download logs in $LOG_DIR"
}

# --- Building ------------------------------------------------------------------

# unpack_source PKG VERSION DEST: dpkg-source checks every file against the
# .dsc and applies Debian's patches, giving exactly Debian's source tree.
unpack_source() {
    local pkg=$1 ver=$2 dest=$3
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    run_logged "$LOG_DIR/unpack-$pkg.log" "dpkg-source -x $pkg" \
        dpkg-source -x "$DL_DIR/${pkg}_${ver}.dsc" "$dest"
}

WAYLAND=OFF
build_sdl3() {
    local prefix=$1 src=$BUILD_DIR/sdl3-src bld=$BUILD_DIR/sdl3-build
    step "SDL3 $SDL3_USE: unpack, configure, build, install (a minute or two)"
    unpack_source "$SDL3_SRCPKG" "$SDL3_USE" "$src" || die 1 "unpacking SDL3 failed"
    local wl ok=0 t=$SECONDS
    for wl in ON OFF; do
        rm -rf "$bld"
        if run_logged "$LOG_DIR/sdl3-configure.log" "SDL3 configure (wayland $wl)" \
            cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DSDL_VENDOR_INFO="Debian $SDL3_USE, built by Orvalith tools/deps.sh" \
            "${SDL3_CMAKE_OPTS[@]}" -DSDL_WAYLAND="$wl" &&
            run_logged "$LOG_DIR/sdl3-build.log" "SDL3 build (wayland $wl)" \
            cmake --build "$bld" -j "$JOBS"; then
            ok=1
            WAYLAND=$wl
            break
        fi
        [[ $wl == ON ]] && warn "SDL3 did not build with wayland; building again without it"
    done
    ((ok)) || die 1 "SDL3 failed to build; see $LOG_DIR/sdl3-configure.log and $LOG_DIR/sdl3-build.log"

    local cfg d
    cfg=$(find "$bld" -name SDL_build_config.h -path '*build_config*' | head -n1)
    [[ -n $cfg ]] || die 1 "SDL3 build produced no SDL_build_config.h"
    for d in "${SDL3_REQUIRED_DRIVERS[@]}"; do
        grep -qE "^#define $d 1" "$cfg" || die 1 "SDL3 was configured without $d (see $LOG_DIR/sdl3-configure.log)"
    done
    if [[ $WAYLAND == ON ]] && ! grep -qE '^#define SDL_VIDEO_DRIVER_WAYLAND 1' "$cfg"; then
        warn "SDL3's configure dropped the wayland driver"
        WAYLAND=OFF
    fi
    run_logged "$LOG_DIR/sdl3-install.log" "SDL3 install" cmake --install "$bld" || die 1 "SDL3 install failed"
    say "SDL3 built and installed in $((SECONDS - t)) s (x11, offscreen, dummy, pulseaudio, alsa; wayland $WAYLAND)"
}

# The satellite libraries' exported targets link to SDL3::Headers but their
# config files leave importing SDL3 to the caller, so find_package(SDL3_mixer)
# or find_package(SDL3_net) alone would fail at generate time. Import SDL3
# from inside them when the caller has not.
import_sdl3_first() { # import_sdl3_first CONFIG-FILE VERSION-VARIABLE
    local f=$1 var=$2
    awk -v var="$var" '/^if\(EXISTS .*-shared-targets\.cmake/ && !done {
            print "include(CMakeFindDependencyMacro)"
            print "if(NOT TARGET SDL3::Headers)"
            print "    find_dependency(SDL3 ${" var "})"
            print "endif()"
            print ""
            done = 1
        } { print }' "$f" >"$f.new" && mv "$f.new" "$f"
    grep -q 'find_dependency(SDL3 ' "$f" || die 1 "could not add the SDL3 dependency to $f"
}

# apply_mixer_patches SRC: every patch must apply exactly (no fuzz, not
# already applied) to the tree Debian's source package unpacked; each is
# checked with a dry run before anything is changed.
apply_mixer_patches() {
    local src=$1 patch name
    for patch in "${MIXER_PATCHES[@]}"; do
        name=$(basename "$patch")
        [[ -r $patch ]] || die 1 "missing $patch"
        run_logged "$LOG_DIR/mixer-patch-$name.log" "checking $name against SDL3_mixer $MIXER_USE" \
            patch -d "$src" -p1 --forward --fuzz=0 --no-backup-if-mismatch --dry-run -i "$patch" ||
            die 1 "$name does not apply to SDL3_mixer $MIXER_USE; it must be brought up to date"
        run_logged "$LOG_DIR/mixer-patch-$name.log" "applying $name" \
            patch -d "$src" -p1 --forward --fuzz=0 --no-backup-if-mismatch -i "$patch" ||
            die 1 "applying $name to SDL3_mixer $MIXER_USE failed"
        say "applied $name"
    done
}

build_mixer() {
    local prefix=$1 src=$BUILD_DIR/mixer-src bld=$BUILD_DIR/mixer-build t=$SECONDS
    step "SDL3_mixer $MIXER_USE: unpack, adapt to SDL 3.2, patch, configure, build, install"
    unpack_source "$MIXER_SRCPKG" "$MIXER_USE" "$src" || die 1 "unpacking SDL3_mixer failed"

    # It declares SDL 3.4 as its minimum but only needs the few 3.4 additions
    # that the compat header provides on 3.2.
    sed -i -E 's/^(set\(SDL_REQUIRED_VERSION )[0-9.]+\)/\13.2.0)/' "$src/CMakeLists.txt"
    grep -q '^set(SDL_REQUIRED_VERSION 3.2.0)' "$src/CMakeLists.txt" ||
        die 1 "SDL3_mixer's CMakeLists.txt has no SDL_REQUIRED_VERSION line to lower"
    [[ -r $COMPAT_HEADER ]] || die 1 "missing $COMPAT_HEADER"
    cp "$COMPAT_HEADER" "$src/src/sdl3_mixer_compat.h"
    apply_mixer_patches "$src"
    local internal=$src/src/SDL_mixer_internal.h
    sed -i '0,/^#include <SDL3\/SDL.h>/s//#include <SDL3\/SDL.h>\n#include "sdl3_mixer_compat.h"/' "$internal"
    grep -q '^#include "sdl3_mixer_compat.h"' "$internal" ||
        die 1 "could not insert the compat header into SDL_mixer_internal.h"

    rm -rf "$bld"
    run_logged "$LOG_DIR/mixer-configure.log" "SDL3_mixer configure" \
        cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DSDL3_DIR="$prefix/lib/cmake/SDL3" \
        -DSDLMIXER_REVISION="Debian $MIXER_USE" \
        "${MIXER_CMAKE_OPTS[@]}" || die 1 "SDL3_mixer configure failed"
    run_logged "$LOG_DIR/mixer-build.log" "SDL3_mixer build" cmake --build "$bld" -j "$JOBS" ||
        die 1 "SDL3_mixer build failed"
    run_logged "$LOG_DIR/mixer-install.log" "SDL3_mixer install" cmake --install "$bld" ||
        die 1 "SDL3_mixer install failed"
    import_sdl3_first "$prefix/lib/cmake/SDL3_mixer/SDL3_mixerConfig.cmake" SDLMIXER_SDL3_REQUIRED_VERSION
    say "SDL3_mixer built and installed in $((SECONDS - t)) s (flac, mpg123, vorbisfile, opus, xmp, wav/aiff/voc/au)"
}

install_net() {
    local prefix=$1 root=$BUILD_DIR/net-root
    step "SDL3_net $NET_USE: unpack the Debian binary packages into the prefix"
    rm -rf "$root"
    mkdir -p "$root"
    dpkg-deb -x "$DL_DIR/${NET_LIB_PKG}_${NET_USE}_amd64.deb" "$root"
    dpkg-deb -x "$DL_DIR/${NET_DEV_PKG}_${NET_USE}_amd64.deb" "$root"

    local multi=$root/usr/lib/x86_64-linux-gnu
    [[ -d $multi && -d $root/usr/include/SDL3_net ]] || die 1 "unexpected layout in the SDL3_net packages"
    mkdir -p "$prefix/include" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"
    cp -a "$root/usr/include/SDL3_net" "$prefix/include/"
    cp -a "$multi"/libSDL3_net.so* "$prefix/lib/"
    rm -rf "$prefix/lib/cmake/SDL3_net"
    cp -a "$multi/cmake/SDL3_net" "$prefix/lib/cmake/"

    # libSDL3_net needs libSDL3, which lives next to it here, not in /usr/lib.
    local real
    real=$(cd "$prefix/lib" && readlink -f libSDL3_net.so.0)
    patchelf --set-rpath '$ORIGIN' "$real"

    # The CMake export computes its prefix by walking up from its own
    # directory: lib/x86_64-linux-gnu/cmake/SDL3_net is four levels, the
    # prefix's lib/cmake/SDL3_net is three.
    local cm=$prefix/lib/cmake/SDL3_net f
    local up='get_filename_component(_IMPORT_PREFIX "${_IMPORT_PREFIX}" PATH)'
    f=$cm/SDL3_net-shared-targets.cmake
    [[ -f $f ]] || die 1 "SDL3_net ships no $f"
    local before after
    before=$(grep -cxF "$up" "$f")
    awk -v up="$up" '!done && $0 == up { done = 1; next } { print }' "$f" >"$f.new" && mv "$f.new" "$f"
    after=$(grep -cxF "$up" "$f")
    ((after == before - 1 && after == 3)) || die 1 "unexpected SDL3_net CMake export ($before prefix steps)"
    sed -i "s|/usr/lib/x86_64-linux-gnu/cmake/SDL3_net|$prefix/lib/cmake/SDL3_net|" "$f"
    for f in "$cm"/SDL3_net-shared-targets-*.cmake; do
        sed -i 's|/lib/x86_64-linux-gnu/|/lib/|g' "$f"
    done
    import_sdl3_first "$cm/SDL3_netConfig.cmake" SDLNET_SDL3_REQUIRED_VERSION

    sed -e "s|^prefix=.*|prefix=$prefix|" -e 's|^libdir=.*|libdir=${prefix}/lib|' \
        "$multi/pkgconfig/sdl3-net.pc" >"$prefix/lib/pkgconfig/sdl3-net.pc"
    say "SDL3_net installed (rpath \$ORIGIN, CMake and pkg-config files relocated)"
}

# --- Verification --------------------------------------------------------------

write_probe() { # write_probe DIR
    cat >"$1/probe.c" <<'EOF'
/* Proves the three libraries load, initialise and cooperate headlessly. */
#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>
#include <SDL3_net/SDL_net.h>
#include <stdio.h>

static SDL_AtomicInt stopped;

static void SDLCALL on_stopped(void *userdata, MIX_Track *track)
{
    (void)userdata; (void)track;
    SDL_SetAtomicInt(&stopped, 1);
}

#define FAIL(what) do { fprintf(stderr, "probe: %s failed: %s\n", what, SDL_GetError()); return 1; } while (0)

int main(void)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) FAIL("SDL_Init");
    SDL_Window *win = NULL;
    SDL_Renderer *ren = NULL;
    if (!SDL_CreateWindowAndRenderer("probe", 64, 64, 0, &win, &ren)) FAIL("SDL_CreateWindowAndRenderer");
    SDL_RenderClear(ren);
    SDL_RenderPresent(ren);

    if (!MIX_Init()) FAIL("MIX_Init");
    MIX_Mixer *mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, NULL);
    if (!mixer) FAIL("MIX_CreateMixerDevice");

    /* A tenth of a second of a quiet square wave: raw PCM goes through the
       decoder path that queues data without copying. */
    static Sint16 pcm[4410];
    for (int i = 0; i < 4410; i++) pcm[i] = (Sint16)(((i / 50) & 1) ? 2000 : -2000);
    const SDL_AudioSpec spec = { SDL_AUDIO_S16, 1, 44100 };
    MIX_Audio *audio = MIX_LoadRawAudio(mixer, pcm, sizeof(pcm), &spec);
    if (!audio) FAIL("MIX_LoadRawAudio");
    MIX_Track *track = MIX_CreateTrack(mixer);
    if (!track) FAIL("MIX_CreateTrack");
    if (!MIX_SetTrackAudio(track, audio)) FAIL("MIX_SetTrackAudio");
    if (!MIX_TagTrack(track, "probe")) FAIL("MIX_TagTrack");
    if (!MIX_SetTagGain(mixer, "probe", 0.5f)) FAIL("MIX_SetTagGain");
    if (!MIX_SetTrackFrequencyRatio(track, 2.0f)) FAIL("MIX_SetTrackFrequencyRatio");
    const MIX_Point3D pos = { 1.0f, 0.0f, -1.0f };
    if (!MIX_SetTrack3DPosition(track, &pos)) FAIL("MIX_SetTrack3DPosition");
    if (!MIX_SetTrackStoppedCallback(track, on_stopped, NULL)) FAIL("MIX_SetTrackStoppedCallback");
    if (!MIX_PlayTrack(track, 0)) FAIL("MIX_PlayTrack");
    for (int waited = 0; !SDL_GetAtomicInt(&stopped) && waited < 5000; waited += 10) SDL_Delay(10);
    if (!SDL_GetAtomicInt(&stopped)) { fprintf(stderr, "probe: track never finished\n"); return 1; }

    if (!NET_Init()) FAIL("NET_Init");
    NET_Quit();

    MIX_Quit(); /* before SDL_Quit: on SDL 3.2 the mixer's streams die with the audio subsystem */
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    printf("probe ok: SDL %d.%d.%d, SDL3_mixer %d, SDL3_net %d\n",
           SDL_VERSIONNUM_MAJOR(SDL_GetVersion()), SDL_VERSIONNUM_MINOR(SDL_GetVersion()),
           SDL_VERSIONNUM_MICRO(SDL_GetVersion()), MIX_Version(), NET_Version());
    return 0;
}
EOF
    cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(orvalith_deps_probe C)
# Satellites first: each must bring SDL3 along by itself.
find_package(SDL3_mixer REQUIRED CONFIG)
find_package(SDL3_net REQUIRED CONFIG)
find_package(SDL3 REQUIRED CONFIG)
add_executable(probe probe.c)
target_link_libraries(probe PRIVATE SDL3_net::SDL3_net SDL3_mixer::SDL3_mixer SDL3::SDL3)
EOF
}

# selftest PREFIX LOOKUP: builds the probe once through pkg-config and once
# through find_package() (LOOKUP is the path handed to CMAKE_PREFIX_PATH and
# PKG_CONFIG_PATH, e.g. the current symlink), runs both headlessly and checks
# that every SDL library resolves inside the prefix.
selftest() {
    local prefix=$1 lookup=$2 dir=$BUILD_DIR/selftest t=$SECONDS
    step "self-test against $lookup"
    rm -rf "$dir"
    mkdir -p "$dir"
    write_probe "$dir"
    local flags
    flags=$(PKG_CONFIG_PATH="$lookup/lib/pkgconfig" pkg-config --cflags --libs sdl3 sdl3-mixer sdl3-net) ||
        die 1 "pkg-config cannot resolve sdl3 / sdl3-mixer / sdl3-net from $lookup/lib/pkgconfig"
    # shellcheck disable=SC2086
    run_logged "$LOG_DIR/selftest-pkgconfig.log" "compiling the probe via pkg-config" \
        cc -std=c11 -Wall -Werror -o "$dir/probe-pc" "$dir/probe.c" $flags -Wl,-rpath,"$lookup/lib" ||
        die 1 "self-test: pkg-config build failed"
    run_logged "$LOG_DIR/selftest-cmake.log" "configuring the probe via find_package" \
        cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_PREFIX_PATH="$lookup" -DCMAKE_BUILD_TYPE=Release ||
        die 1 "self-test: find_package(SDL3 / SDL3_mixer / SDL3_net) failed"
    run_logged "$LOG_DIR/selftest-cmake-build.log" "building the probe via find_package" \
        cmake --build "$dir/build" || die 1 "self-test: CMake build failed"

    local exe out lib
    for exe in "$dir/probe-pc" "$dir/build/probe"; do
        out=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 60 "$exe" 2>&1) ||
            die 1 "self-test: $exe failed: $out"
        for lib in libSDL3.so.0 libSDL3_mixer.so.0 libSDL3_net.so.0; do
            local where
            where=$(ldd "$exe" | awk -v l="$lib" '$1 == l { print $3 }')
            [[ -n $where && $(readlink -f "$where") == "$prefix"/* ]] ||
                die 1 "self-test: $exe resolves $lib to '${where:-nothing}', not into $prefix"
        done
    done
    say "$out"
    say "pkg-config and find_package builds both run headlessly; all SDL libraries come from $prefix ($((SECONDS - t)) s)"
}

# --- Main ----------------------------------------------------------------------

MODE=install
while (($#)); do
    case $1 in
        --check) MODE=check ;;
        --force) FORCE=1 ;;
        --selftest) MODE=selftest ;;
        --print-prefix) MODE=print ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; die 2 "unknown argument: $1" ;;
    esac
    shift
done

case $MODE in
    print)
        p=$(active_prefix)
        [[ -n $p ]] && prefix_ready "$p" || die 5 "no ready prefix; run tools/deps.sh"
        echo "$p"
        exit 0
        ;;
    check)
        p=$(active_prefix)
        if [[ -n $p ]] && prefix_ready "$p"; then
            say "ready: $p"
            exit 0
        fi
        say "not ready${p:+ ($p)}: run tools/deps.sh"
        exit 5
        ;;
    selftest)
        p=$(active_prefix)
        [[ -n $p ]] && prefix_ready "$p" || die 5 "no ready prefix; run tools/deps.sh"
        [[ -w $CACHE || ( ! -e $CACHE && -w $(dirname "$CACHE") ) ]] || die 3 "the self-test needs write access to $CACHE"
        mkdir -p "$BUILD_DIR" "$LOG_DIR"
        selftest "$p" "${EXPLICIT_PREFIX:-$ROOT/current}"
        exit 0
        ;;
esac

# Fast path: nothing to do. Needs no privileges and never calls apt.
if [[ $FORCE != 1 ]]; then
    p=$(active_prefix)
    if [[ -n $p ]] && prefix_ready "$p"; then
        say "dependencies ready (stamp and dpkg state checked in $(elapsed_ms) ms): $p"
        exit 0
    fi
fi

((EUID == 0)) || die 3 "installing needs root (apt-get, $ROOT, $CACHE); run: sudo $0"
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null ||
    die 3 "this installer needs Debian's apt-get and dpkg"
if [[ -r /etc/os-release ]]; then
    # shellcheck disable=SC1091
    . /etc/os-release
    [[ ${ID:-} == debian && ${VERSION_ID:-} == 12 ]] ||
        warn "made for Debian 12; this is ${PRETTY_NAME:-unknown}, carrying on"
fi

mkdir -p "$CACHE" "$LOG_DIR" "$BUILD_DIR" "$DL_DIR" "$ROOT"
exec 9>"$CACHE/.lock"
if ! flock -n 9; then
    say "another tools/deps.sh run holds $CACHE/.lock; waiting for it"
    flock 9
fi
say "cache: $CACHE   logs: $LOG_DIR   jobs: $JOBS"

ensure_system_packages

# Another run may have finished the prefix while this one waited on the lock.
p=$(active_prefix)
if [[ $FORCE != 1 && -n $p ]] && prefix_ready "$p"; then
    say "dependencies ready: $p ($((SECONDS - T0)) s)"
    exit 0
fi

step "SDL3, SDL3_mixer, SDL3_net from Debian trixie/unstable"
MIRROR=$(detect_mirror)
say "mirror: $MIRROR (keyring $KEYRING)"
setup_private_apt "$MIRROR"
resolve_all

if [[ -n $EXPLICIT_PREFIX ]]; then
    PREFIX=$EXPLICIT_PREFIX
else
    recipe=$(recipe_id)
    PREFIX=$ROOT/sdl3-$(upstream_of "$SDL3_USE")_mixer-$(upstream_of "$MIXER_USE")_net-$(upstream_of "$NET_USE")-${recipe:0:12}
fi
if [[ $FORCE != 1 ]] && prefix_ready "$PREFIX"; then
    # Built before, only the current link was elsewhere.
    say "$PREFIX is already complete"
else
    case $PREFIX in
        / | /usr | /usr/local | /opt | "$ROOT" | "") die 2 "refusing to use $PREFIX as the prefix" ;;
    esac
    if [[ -d $PREFIX && -n $(ls -A "$PREFIX") && ! -e $PREFIX/$STAMP_NAME && ! -e $PREFIX/$PARTIAL_NAME ]]; then
        die 2 "$PREFIX exists, is not empty and was not made by this script; not touching it"
    fi

    fetch_all

    say "prefix: $PREFIX"
    rm -rf "$PREFIX"
    mkdir -p "$PREFIX"
    touch "$PREFIX/$PARTIAL_NAME"

    build_sdl3 "$PREFIX"
    build_mixer "$PREFIX"
    install_net "$PREFIX"

    selftest "$PREFIX" "$PREFIX"

    {
        echo "recipe=$(recipe_id)"
        echo "sdl3=$SDL3_USE"
        echo "sdl3_mixer=$MIXER_USE"
        echo "sdl3_net=$NET_USE"
        echo "wayland=$WAYLAND"
        echo "skipped_packages=${SKIPPED_PKGS[*]}"
        echo "mirror=$MIRROR"
        echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
    } >"$PREFIX/$STAMP_NAME"
    rm -f "$PREFIX/$PARTIAL_NAME"
fi

if [[ -z $EXPLICIT_PREFIX ]]; then
    # Swap the link atomically so a concurrent build never sees it missing.
    ln -sfn "$(basename "$PREFIX")" "$ROOT/.current.new"
    mv -T "$ROOT/.current.new" "$ROOT/current"
    say "$ROOT/current -> $(basename "$PREFIX")"
    selftest "$PREFIX" "$ROOT/current"
fi

say "done in $((SECONDS - T0)) s. Use it with:"
say "  cmake -DORVALITH_DEPS_PREFIX=${EXPLICIT_PREFIX:-$ROOT/current} ...   (or -DCMAKE_PREFIX_PATH=${EXPLICIT_PREFIX:-$ROOT/current})"
say "  PKG_CONFIG_PATH=${EXPLICIT_PREFIX:-$ROOT/current}/lib/pkgconfig pkg-config sdl3 sdl3-mixer sdl3-net"
