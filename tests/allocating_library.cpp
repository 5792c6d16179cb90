// A library that does what libtagwell.so must not: it allocates with
// operator new and malloc. The library check must reject it.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void *allocating_new() { return new char[16]; }
extern "C" __attribute__((visibility("default"))) void *allocating_malloc() { return std::malloc(16); }
