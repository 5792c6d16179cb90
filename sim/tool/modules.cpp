#include "sim/tool/modules.h"

#include "sim/framed_module.h"
#include "sim/frames.h"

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

class SimpleMagic : public FramedModule {
public:
    explicit SimpleMagic(std::vector<SimpleTag> tags) : FramedModule(Family::magic), tags_(std::move(tags)) {}
    std::vector<Bytes> answer(const Bytes &frame) override {
        const std::uint8_t command = frame[2];
        switch (command) {
        case 0x22:
        case 0x27: {
            std::vector<Bytes> answer;
            for (const SimpleTag &tag : tags_) {
                const std::uint16_t pc = pc_of(tag.epc);
                const auto pl = static_cast<std::uint8_t>(tag.epc.size() + 5);
                Bytes body;
                body.reserve(tag.epc.size() + 7);
                for (std::uint8_t byte : {std::uint8_t{0x00}, pl, tag.rssi, static_cast<std::uint8_t>(pc >> 8),
                                          static_cast<std::uint8_t>(pc)})
                    body.push_back(byte);
                append(body, tag.epc);
                body.push_back(0x12);
                body.push_back(0x34);
                answer.push_back(magic_frame(0x02, 0x22, body));
            }
            if (answer.empty()) answer.push_back(magic_reply(0xFF, {0x15}));
            return answer;
        }
        case 0xB7: return {magic_reply(command, {0x07, 0xD0})}; // 20 dBm
        default: return {magic_reply(command, {0x00})};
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

} // namespace

std::unique_ptr<SimulatedModule> make_module(const Options &options, const std::vector<TagSpec> *tags,
                                             Terminal &) {
    std::unique_ptr<FramedModule> module;
    if (options.family == Family::reader) {
        module = std::make_unique<SimpleReader>(simple_tags(tags));
    } else {
        module = std::make_unique<SimpleMagic>(simple_tags(tags));
    }
    module->set_fault_always(options.fault);
    return std::make_unique<Owned<FramedModule>>(std::move(module));
}

} // namespace tagwell::sim::tool
