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
 *
 * Exported names: the library exports its globals and functions under short,
 * fixed names without a prefix (buf, messagebuf, Magicbuf, Magicmessagebuf,
 * g_port, setio, main, Reset, CheckSum, openport, ...). A program or another
 * library that defines a global of the same name (an "unsigned char
 * messagebuf[50]" of its own) gets no link error: the dynamic linker binds
 * the library's references to the program's definition, so the two silently
 * share one object. Keep the program's own globals
 * static or prefixed, and do not link a second definition of these names; a
 * program that takes its main from a static archive lists that archive before
 * the library. The names are the interface apps were built against, so they
 * stay as they are.
 *
 * Answers: the senders only send. What a module answers to each command is
 * beside its sender in reader.h and magic.h, and in docs/answers.md.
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
