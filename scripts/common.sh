# Shared by the entry scripts (sourced, not run).
# jobs: the build's parallelism for every script, TAGWELL_JOBS or else the
# number of cores; ctest runs twice as many tests at once, as they spend most
# of their time waiting on the line or for the JVM.
jobs=${TAGWELL_JOBS:-$(nproc)}
