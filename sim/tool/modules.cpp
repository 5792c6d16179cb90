#include "sim/tool/modules.h"

#include "firmware/image.h"
#include "sim/boot_loader.h"
#include "sim/framed_module.h"
#include "sim/frames.h"
#include "sim/magic_module.h"

namespace tagwell::sim::tool {

namespace {

// A small module of each family for the commands every program starts with,
// with the tags of the tag file.
struct SimpleTag {
    Bytes epc;
    std::uint8_t rssi;
};

std::vector<SimpleTag> simple_tags(const std::vector<TagSpec> *tags) {
    if (tags == nullptr) {
        return {{{0xE2, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 0xC8},
                {{0xE2, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}, 0xC0}};
    }
    std::vector<SimpleTag> simple;
    for (const TagSpec &tag : *tags) simple.push_back({tag.epc, tag.rssi.value_or(0xC8)});
    return simple;
}

// Reserving and appending keeps GCC 12 at -O3 from a false bounds warning.
void append(Bytes &to, const Bytes &from) {
    for (std::uint8_t byte : from) to.push_back(byte);
}

std::uint32_t big_endian(const std::array<std::uint8_t, 4> &bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::uint16_t pc_of(const Bytes &epc) { return static_cast<std::uint16_t>((epc.size() / 2) << 11); }

class SimpleReader : public FramedModule {
public:
    explicit SimpleReader(std::vector<SimpleTag> tags) : FramedModule(Family::reader), tags_(std::move(tags)) {}
    std::vector<Bytes> answer(const Bytes &frame) override {
        unsigned sum = 0;
        for (std::uint8_t byte : frame) sum += byte;
        if ((sum & 0xFF) != 0 || frame.size() < 5) return {};
        const std::uint8_t address = frame[2];
        const std::uint8_t command = frame[3];
        switch (command) {
        case 0x70: return {};                                        // ResetDevice: the module restarts
        case 0x72: return {reader_frame(address, command, {1, 8})}; // firmware 1.8
        case 0x89: {
            std::vector<Bytes> answer;
            for (const SimpleTag &tag : tags_) {
                const std::uint16_t pc = pc_of(tag.epc);
                Bytes data;
                data.reserve(tag.epc.size() + 4);
                data.push_back(0x00);
                data.push_back(static_cast<std::uint8_t>(pc >> 8));
                data.push_back(static_cast<std::uint8_t>(pc));
                append(data, tag.epc);
                data.push_back(tag.rssi);
                answer.push_back(reader_frame(address, command, data));
            }
            const auto count = static_cast<std::uint8_t>(tags_.size());
            answer.push_back(reader_frame(address, command, {0x00, 0x00, 0x78, 0x00, 0x00, 0x00, count}));
            return answer;
        }
        default: return {reader_frame(address, command, {0x10})};
        }
    }

private:
    std::vector<SimpleTag> tags_;
};

template <typename M> class Owned : public SimulatedModule {
public:
    explicit Owned(std::unique_ptr<M> module) : module_(std::move(module)) {}
    Module &module() override { return *module_; }

private:
    std::unique_ptr<M> module_;
};

MagicState magic_state(const std::vector<TagSpec> *tags) {
    MagicState state = default_magic_state();
    if (tags == nullptr) return state;
    state.field.clear();
    for (const TagSpec &spec : *tags) {
        MagicTag tag = magic_tag(spec.epc);
        if (spec.tid) tag.tid = *spec.tid;
        if (spec.user) tag.user = *spec.user;
        if (spec.rssi) tag.rssi = *spec.rssi;
        if (spec.access_password) tag.access_password = big_endian(*spec.access_password);
        if (spec.kill_password) tag.kill_password = big_endian(*spec.kill_password);
        state.field.push_back(std::move(tag));
    }
    return state;
}

class BootLoaderModule : public SimulatedModule {
public:
    BootLoaderModule(const Terminal &terminal, Bytes image, MagicState firmware, const Fault &fault)
        : image_size_(image.size()), boot_loader_(terminal, std::move(image), setup(std::move(firmware))) {
        boot_loader_.firmware().set_fault_always(fault);
    }
    Module &module() override { return boot_loader_; }
    std::size_t image_size() const override { return image_size_; }

private:
    static BootLoaderSetup setup(MagicState firmware) {
        BootLoaderSetup setup;
        setup.firmware = std::move(firmware);
        return setup;
    }
    std::size_t image_size_;
    BootLoader boot_loader_;
};

} // namespace

Bytes default_image() {
    const tagwell::firmware::Image image = tagwell::firmware::image();
    return Bytes(image.bytes, image.bytes + image.size);
}

std::unique_ptr<SimulatedModule> make_module(const Options &options, const std::vector<TagSpec> *tags,
                                             const Bytes &image, Terminal &terminal) {
    if (options.family == Family::magic && options.boot_loader)
        return std::make_unique<BootLoaderModule>(terminal, image, magic_state(tags), options.fault);
    std::unique_ptr<FramedModule> module;
    if (options.family == Family::reader) {
        module = std::make_unique<SimpleReader>(simple_tags(tags));
    } else {
        module = std::make_unique<MagicModule>(magic_state(tags));
    }
    module->set_fault_always(options.fault);
    return std::make_unique<Owned<FramedModule>>(std::move(module));
}

} // namespace tagwell::sim::tool
