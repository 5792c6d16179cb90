/*
 * tagwell: native driver for the UHF RFID reader module of a handheld terminal.
 *
 * Error handling: every function reports through its return value only. Link
 * operations return byte counts or small negative set-up codes, senders return
 * the number of bytes written (0 when nothing was sent), checks return 1 or 0.
 * Nothing is logged on failure and nothing throws.
 *
 * Thread safety: all state lives in a few process-wide globals (the two
 * device descriptors and the transmit and receive buffers of each frame
 * family). The Java methods of both classes may be called from several
 * threads: each call takes one process-wide lock for its whole run, so calls
 * run whole, one at a time. The plain C functions take no lock and stay
 * single-threaded: call one at a time, and not while a Java method runs.
 */
#ifndef TAGWELL_EXPORT_H
#define TAGWELL_EXPORT_H

#if defined(__GNUC__)
#define TAGWELL_API __attribute__((visibility("default")))
#else
#define TAGWELL_API
#endif

#ifdef __cplusplus
#define TAGWELL_BEGIN_DECLS extern "C" {
#define TAGWELL_END_DECLS }
#else
#define TAGWELL_BEGIN_DECLS
#define TAGWELL_END_DECLS
#endif

#endif
