/* The library's version: one number for the library, its CMake package, tagwell.pc, the jar's
 * manifest and the Java side's UhfReader.libraryVersion(), all taken from one build. */
#ifndef TAGWELL_VERSION_H
#define TAGWELL_VERSION_H

#include <tagwell/export.h>

TAGWELL_BEGIN_DECLS

/* This library's version, "MAJOR.MINOR.PATCH": a constant string, never null, the same at every
 * call. A caller that needs a feature of a later version compares it at run time; the installed
 * library's file names carry MAJOR.MINOR (libtagwell.so.0.1). */
TAGWELL_API const char *tagwell_version(void);

TAGWELL_END_DECLS

#endif
