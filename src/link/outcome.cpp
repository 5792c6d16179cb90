#include "link/outcome.h"

#include <cerrno>

#include "common/frame_run.h"
#include "magic/codec.h"
#include "reader/codec.h"

namespace tagwell::outcome {

namespace {
tagwell_outcome record{TAGWELL_OUTCOME_NONE, -1, 0, 0, 0, 0};
int first = -1;
FrameRun reader_run;
FrameRun magic_run;
} // namespace

void begin() {
    record = tagwell_outcome{TAGWELL_OUTCOME_NONE, -1, 0, 0, 0, 0};
    first = -1;
    reader_run = FrameRun{};
    magic_run = FrameRun{};
}

void saw(const unsigned char *bytes, int count) {
    if (bytes == nullptr || count <= 0) return;
    if (first < 0) first = bytes[0];
    follow(reader_run, reader::kFrames, bytes, count);
    follow(magic_run, magic::kFrames, bytes, count);
}

int first_byte() { return first; }

int frames_of() {
    if (only_frames_of(reader_run, reader::kFrames, magic_run)) return reader::kFrames.header;
    if (only_frames_of(magic_run, magic::kFrames, reader_run)) return magic::kFrames.header;
    return -1;
}

void set(int kind) {
    record.kind = kind;
    record.code = 0;
    record.error = 0;
    record.stage = 0;
}

void set_command(int command) { record.command = command; }

void set_error(int kind, int error_number) {
    set(kind);
    record.error = error_number;
}

void set_error_frame(int code) {
    set(TAGWELL_OUTCOME_ERROR_FRAME);
    record.code = code;
}

void set_load(int stage) {
    set(TAGWELL_OUTCOME_LOAD);
    record.stage = stage;
}

void add_received(int count) {
    if (count > 0) record.received += count;
}

int open_refusal(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
    case EISDIR:
    case ELOOP: return TAGWELL_OUTCOME_NO_SUCH_TTY;
    case EACCES:
    case EPERM:
    case EROFS: return TAGWELL_OUTCOME_PERMISSION_DENIED;
    default: return TAGWELL_OUTCOME_OPEN_FAILED;
    }
}

void restore(const tagwell_outcome &saved) { record = saved; }

const tagwell_outcome &current() { return record; }

} // namespace tagwell::outcome

extern "C" TAGWELL_API int tagwell_last_outcome(tagwell_outcome *into) {
    if (into != nullptr) *into = tagwell::outcome::current();
    return tagwell::outcome::current().kind;
}
