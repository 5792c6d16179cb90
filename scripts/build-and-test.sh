# Shared by scripts/test and scripts/test-arm (sourced, not run).
# build_and_test [--targets "TARGET..."] [--tests REGEX] [--except REGEX] DIR
# CMAKE-OPTIONS...: configures DIR with warnings as errors, builds it (every
# target, or the given ones) and runs its tests (every test, or those whose
# names match --tests, less those that match --except), many at once.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_and_test() {
  local targets=() tests=()
  while :; do
    case "$1" in
      --targets) read -r -a targets <<<"$2"; shift 2 ;;
      --tests) tests+=(-R "$2"); shift 2 ;;
      --except) tests+=(-E "$2"); shift 2 ;;
      *) break ;;
    esac
  done
  local dir=$1; shift
  local started=$SECONDS
  echo "== $dir: $*"
  # A build tree keeps the compiler and toolchain it was first configured
  # with: one this script made with other options starts afresh. A tree the
  # script did not make (no stamp) is someone's own, and is never removed.
  local stamp="$dir/.tagwell-options"
  if [ -e "$dir/CMakeCache.txt" ] && [ ! -e "$stamp" ]; then
    echo "== $dir was configured by hand, not by $0: it is left as it is." >&2
    echo "   Move it (or remove it) and run $0 again." >&2
    exit 1
  fi
  if [ -e "$dir/CMakeCache.txt" ] && [ "$(cat "$stamp")" != "$*" ]; then
    echo "== $dir was made by this script with other options; starting afresh"
    rm -rf "$dir"
  fi
  # The stamp first, so that a configuration that fails half-way leaves a
  # tree the script knows as its own.
  mkdir -p "$dir"
  echo "$*" >"$stamp"
  cmake -S . -B "$dir" -DTAGWELL_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
  # TAGWELL_CTEST_ARGS: further ctest arguments for this build, e.g. -E NAME.
  # shellcheck disable=SC2086
  (cd "$dir" && ctest -j "$((jobs * 2))" --output-on-failure "${tests[@]}" ${TAGWELL_CTEST_ARGS:-})
  echo "== $dir: passed in $((SECONDS - started)) s"
}
