# Shared by scripts/test and scripts/test-arm (sourced, not run).
# build_and_test [--targets "TARGET..."] [--tests REGEX] DIR CMAKE-OPTIONS...:
# configures DIR with warnings as errors, builds it (every target, or the
# given ones) and runs its tests (every test, or those whose names match
# REGEX), many at once.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_and_test() {
  local targets=() tests=()
  while :; do
    case "$1" in
      --targets) read -r -a targets <<<"$2"; shift 2 ;;
      --tests) tests=(-R "$2"); shift 2 ;;
      *) break ;;
    esac
  done
  local dir=$1; shift
  local started=$SECONDS
  echo "== $dir: $*"
  # A build tree keeps the compiler and toolchain it was first configured
  # with: start afresh when it was made with other options.
  local stamp="$dir/.tagwell-options"
  if [ -e "$dir/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$*" ]; then
    echo "== $dir was configured otherwise; starting afresh"
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" -DTAGWELL_WERROR=ON "$@"
  echo "$*" >"$stamp"
  cmake --build "$dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
  # TAGWELL_CTEST_ARGS: further ctest arguments for this build, e.g. -E NAME.
  # shellcheck disable=SC2086
  (cd "$dir" && ctest -j "$((jobs * 2))" --output-on-failure "${tests[@]}" ${TAGWELL_CTEST_ARGS:-})
  echo "== $dir: passed in $((SECONDS - started)) s"
}
