// The simulated module tagwell-sim puts on the line, made from its options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/line/terminal.h"
#include "sim/modules/framed_module.h"
#include "sim/tool/options.h"
#include "sim/tool/tag_file.h"

namespace tagwell::sim::tool {

class SimulatedModule {
public:
    virtual ~SimulatedModule() = default;
    // What the terminal runs on the module's tty.
    virtual Module &module() = 0;
    // The bytes of the firmware image a boot loader takes (0 without one).
    virtual std::size_t image_size() const { return 0; }
    // The module's tag answers of inventories (answers and notifications).
    virtual const FramedModule &framed() const = 0;
};

// The family's module with options' tags (nullptr: the module's own sample
// tags) and fault; a boot loader expects image.
std::unique_ptr<SimulatedModule> make_module(const Options &options, const std::vector<TagEntry> *tags,
                                             const Bytes &image, Terminal &terminal);

// Reads the firmware image of --image at path into image; returns an error
// text, or "" when the file was read whole and is not empty.
std::string read_image(const std::string &path, Bytes &image);

// The image a boot loader expects without --image: the test image of the
// library's test build (never a module's firmware).
Bytes default_image();

} // namespace tagwell::sim::tool
