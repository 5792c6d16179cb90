// An open line of a family whose module gives every frame the same answer,
// for the tests of what the library makes of one answer: the reply shapes,
// their waits, and what the waits set aside for Read.
//
//   class MagicShapes : public MagicReplyLine {};
//   TEST_F(MagicShapes, ...) { answer_with(magic_reply(0xAA, {0xF0})); MagicGetChannel(); ... }
//
// The tests that use it link the library's objects (held_bytes, from
// held_bytes.h, reads the library's held frames).
#pragma once

#include <memory>
#include <string>

#include "tests/support/held_bytes.h"
#include "tests/support/jvm.h"
#include "tests/support/scripted_module.h"

namespace tagwell::testing {

// The bounded copy into a Java array, which the shapes take.
using tagwell::PinnedBytes;

class FixedReplyLine : public OpenLine {
protected:
    explicit FixedReplyLine(sim::Family family) : OpenLine(family), family_(family) {}

    // Puts a module on the line that answers every frame with reply under
    // fault, in the place of the one before; the fixture keeps it.
    ScriptedModule &answer_with(const Bytes &reply, const sim::Fault &fault = sim::Fault::none()) {
        if (module_) terminal.detach();
        module_ = std::make_unique<ScriptedModule>(family_, reply);
        module_->set_fault(fault);
        attach(*module_);
        return *module_;
    }
    // The module answer_with put on the line.
    ScriptedModule &module() { return *module_; }

private:
    sim::Family family_;
    std::unique_ptr<ScriptedModule> module_;
    LocalFrame frame_; // the Java arrays a test makes
};

class ReaderReplyLine : public FixedReplyLine {
protected:
    ReaderReplyLine() : FixedReplyLine(sim::Family::reader) {}
};

class MagicReplyLine : public FixedReplyLine {
protected:
    MagicReplyLine() : FixedReplyLine(sim::Family::magic) {}
};

} // namespace tagwell::testing
