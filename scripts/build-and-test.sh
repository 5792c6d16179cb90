# Shared by scripts/test and scripts/test-arm (sourced, not run).
# build_and_test DIR CMAKE-OPTIONS...: configures DIR with warnings as errors,
# builds it and runs every test in it, many at once (the tests spend most of
# their time waiting on the line or for the JVM).

jobs=${TAGWELL_JOBS:-$(nproc)}

build_and_test() {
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
  cmake --build "$dir" -j "$jobs"
  # TAGWELL_CTEST_ARGS: further ctest arguments for this build, e.g. -E NAME.
  # shellcheck disable=SC2086
  (cd "$dir" && ctest -j "$((jobs * 2))" --output-on-failure ${TAGWELL_CTEST_ARGS:-})
  echo "== $dir: passed in $((SECONDS - started)) s"
}
