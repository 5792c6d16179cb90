// What the rows of the benchmark table share: the row record, timing and
// statistics, the bench's own JVM, and raw exchanges on the library's tty.
#pragma once

#include <jni.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/line/terminal.h"

namespace tagwell::bench {

using sim::Bytes;
using sim::Clock;
using std::chrono::milliseconds;

// How long a run is: full, or a few iterations per row (--short), which
// shows that every row still works and measures nothing worth reading.
struct Run {
    bool short_run = false;
    int iterations(int full, int few = 5) const { return short_run ? few : full; }
    // A row's status against its target: a full run fails on a miss; a short
    // run's figures mean little, so there a miss is only said.
    std::string judged(bool met, const std::string &miss = "over target") const {
        if (met) return "ok";
        return short_run ? miss + " (short run, not judged)" : "FAILED: " + miss;
    }
};

// One line of the table. A row that could not measure says why in status and
// leaves the figures empty.
struct Row {
    std::string id;        // "1a"
    std::string what;      // what was measured
    std::string value;     // the measured figure, with its unit
    std::string reference; // what it is divided by
    std::string ratio;
    std::string target;
    std::string status; // "ok", "over target", "not available in this build", "FAILED: ..."
};

// Prints the row as one tab-separated line starting with "ROW", which
// scripts/bench gathers into the table. A FAILED row makes the run fail.
void print(const Row &row);
bool any_failed();

// A row that checked its exchange and found it broken.
Row failed(const std::string &id, const std::string &what, const std::string &why);
Row unavailable(const std::string &id, const std::string &what);

double median(std::vector<double> values);
double microseconds(Clock::duration duration);
std::string fixed(double value, int decimals);

// Ten bit times a byte at the given rate, in microseconds.
double byte_time_us(long baud);

// The bench's JVM: tagwell.jar and the bench classes on its class path, the
// library's directory on its library path, and no -Xcheck:jni, which would
// add its checks to every call measured.
JNIEnv *jvm();
// The method, or nullptr (and no pending exception) when this build's class
// does not declare it.
jmethodID method_of(jobject object, const char *name, const char *signature);
jobject new_object(const char *class_name);
jclass find_class(const char *class_name);
// Aborts with a message when Java threw.
void check_java(const char *what);

// The raw exchange on the library's own tty: looks at g_port once without
// waiting (the line must hold nothing yet), writes request to it and reads
// reply_length bytes with poll. Returns what came (fewer bytes after a
// second of silence, nothing when the line held bytes before the request).
Bytes raw_exchange(const Bytes &request, std::size_t reply_length);

// The raw exchange beside a stream: what came before the request is read
// and dropped, the request written, and the line read until reply shows up
// among the stream's bytes. False when it did not within a second.
bool raw_exchange_in_stream(const Bytes &request, const Bytes &reply);

} // namespace tagwell::bench
