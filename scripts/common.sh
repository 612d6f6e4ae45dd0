# Shared helpers for scripts/* and .ci/run. Source it, don't run it.
# shellcheck shell=bash

LK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export LK_ROOT
# Every path the scripts take or print (build dirs, data/...) is relative to the repo root.
cd "$LK_ROOT" || exit 1

# Used for both the compiler and ctest; 2 is a safe floor if nproc is missing.
LK_JOBS="$(nproc 2>/dev/null || echo 2)"
export LK_JOBS

lk_section() {
  printf '\n==== %s ====\n' "$*"
}

lk_die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# lk_configure DIR [cmake args...]
# Re-running cmake on an existing tree is cheap and makes the given options stick.
# An existing tree keeps its generator: forcing a different one would fail.
# LARKSPAN_CMAKE_ARGS (words split on spaces) goes to every configure, e.g. CI's
# -DLARKSPAN_STRICT_WARNINGS=ON.
lk_configure() {
  local dir="$1"
  shift
  local extra=()
  read -r -a extra <<<"${LARKSPAN_CMAKE_ARGS:-}"
  local gen=()
  if [[ ! -f "$dir/CMakeCache.txt" ]]; then
    if command -v ninja >/dev/null 2>&1; then
      gen=(-G Ninja)
    else
      gen=(-G "Unix Makefiles")
    fi
  fi
  cmake -S "$LK_ROOT" -B "$dir" "${gen[@]}" "${extra[@]}" "$@"
}

# lk_build DIR [targets...]  (no targets = everything)
lk_build() {
  local dir="$1"
  shift
  local targets=()
  if (($# > 0)); then
    targets=(--target "$@")
  fi
  cmake --build "$dir" --parallel "$LK_JOBS" "${targets[@]}"
}
