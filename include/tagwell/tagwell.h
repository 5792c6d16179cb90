/* Everything the library exports: the module link (the terminal's, and a line on
 * any tty), the reader family, the
 * Magic family, the Magic module's firmware load and the library's version. See
 * export.h for the error-handling and one-call-at-a-time rules. */
#ifndef TAGWELL_TAGWELL_H
#define TAGWELL_TAGWELL_H

#include <tagwell/firmware.h>
#include <tagwell/line.h>
#include <tagwell/link.h>
#include <tagwell/magic.h>
#include <tagwell/outcome.h>
#include <tagwell/reader.h>
#include <tagwell/status.h>
#include <tagwell/version.h>

#endif
