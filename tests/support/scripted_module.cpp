/*
 * Plays a fixed list of steps, one per incoming frame, and repeats the last one when the list runs
 * out. The mutex guards only the position in the script; the steps are const and are read without
 * it.
 */
#include "tests/support/scripted_module.h"

#include <utility>

namespace tagwell::testing {

ScriptedModule::ScriptedModule(sim::Family family, std::vector<ScriptStep> script)
    : FramedModule(family), script_(std::move(script)) {}

ScriptedModule::ScriptedModule(sim::Family family, sim::Bytes reply)
    : ScriptedModule(family, {ScriptStep{{}, {std::move(reply)}}}) {}

std::vector<sim::Bytes> ScriptedModule::answer(const sim::Bytes &frame) {
    if (script_.empty()) return {};
    std::size_t step_index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With two steps, successive requests get indexes 0, 1, 1, while next_ stops at 2. A
        // mismatched request uses up its step too.
        step_index = next_ < script_.size() ? next_ : script_.size() - 1;
        if (next_ < script_.size()) ++next_;
    }
    const ScriptStep &step = script_[step_index];
    if (!step.request.empty() && step.request != frame) {
        ++unexpected_;
        return {};
    }
    if (step.piece_size > 0 && !step.answer.empty()) set_fault(sim::Fault::in_pieces(step.gap, step.piece_size));
    return step.answer;
}

std::size_t ScriptedModule::played() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

} // namespace tagwell::testing
