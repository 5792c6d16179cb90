// A simulated module that answers as a script says, the script being data: each
// step names the request the module expects and the frames it answers with, in
// pieces a gap apart where the step says so. Once the script is done its last
// step answers every further request, so a script of one step with no request
// is a module that gives every frame the same answer:
//
//   ScriptedModule module(Family::reader, {{hex("A0 03 01 77 E5"), {reply}},
//                                          {{}, {reply}, 1, milliseconds(40)}});
//   ScriptedModule fixed(Family::magic, reply);
//
// A request that is not the one its step expects gets no answer, and is
// counted (unexpected()), so that a test can tell the exchange went wrong
// where it did. The faults of FramedModule apply to every answer as before.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "sim/modules/framed_module.h"

namespace tagwell::testing {

struct ScriptStep {
    sim::Bytes request;             // the frame expected; empty: any frame
    std::vector<sim::Bytes> answer; // the frames sent back, in order; none: silence
    int piece_size = 0;             // with gap: the answer in pieces of this many bytes
    sim::milliseconds gap{0};       // between the pieces
};

class ScriptedModule : public sim::FramedModule {
public:
    ScriptedModule(sim::Family family, std::vector<ScriptStep> script);
    // Every frame answered with reply.
    ScriptedModule(sim::Family family, sim::Bytes reply);

    std::vector<sim::Bytes> answer(const sim::Bytes &frame) override;

    // Requests that met a step expecting another one.
    std::size_t unexpected() const { return unexpected_.load(); }
    // Steps that have been played (the repeated last step counts once).
    std::size_t played() const;

private:
    const std::vector<ScriptStep> script_;
    mutable std::mutex mutex_;
    std::size_t next_ = 0;
    std::atomic<std::size_t> unexpected_{0};
};

} // namespace tagwell::testing
