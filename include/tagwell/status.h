/*
 * The status values of the Java methods and the serial rate codes.
 *
 * A Java method returns RESULT_OK or RESULT_FAIL, or a byte taken from the
 * module's reply (0 to 255) where its contract says so; such a byte may
 * coincide with either status. The rate codes are the CBAUD bits that
 * openportserial takes.
 */
#ifndef TAGWELL_STATUS_H
#define TAGWELL_STATUS_H

enum {
    RESULT_OK = 0x10,
    RESULT_FAIL = 0x11,
    TAGWELL_RATE_9600 = 13,      /* B9600 */
    TAGWELL_RATE_115200 = 0x1002 /* B115200 */
};

#endif
