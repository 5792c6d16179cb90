#include "sim/tool/modules.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "firmware/image.h"
#include "sim/line/fields.h"
#include "sim/modules/boot_loader.h"
#include "sim/modules/framed_module.h"
#include "sim/modules/magic_module.h"
#include "sim/modules/reader_module.h"

namespace tagwell::sim::tool {

namespace {

// The TID a tag gets when the file gives none: a maker's prefix and the
// EPC's last bytes, so that each tag's TID differs.
Bytes derived_tid(const Bytes &epc) {
    Bytes tid = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00};
    for (std::size_t i = epc.size() >= 6 ? epc.size() - 6 : 0; i < epc.size(); ++i) tid.push_back(epc[i]);
    while (tid.size() < 12) tid.push_back(0x00);
    return tid;
}

std::uint32_t big_endian(const std::array<std::uint8_t, 4> &bytes) { return be32_at(bytes.data()); }

ReaderModule::State reader_state(const std::vector<TagEntry> *tags) {
    ReaderModule::State state = ReaderModule::sample_state();
    if (tags == nullptr) return state;
    state.epc_tags.clear();
    for (const TagEntry &entry : *tags) {
        Tag tag;
        tag.epc = entry.epc;
        tag.tid = entry.tid.value_or(derived_tid(entry.epc));
        tag.user = entry.user.value_or(Bytes(16, 0x00));
        tag.rssi = entry.rssi.value_or(ReaderModule::kDefaultRssi);
        if (entry.access_password) tag.access_password = big_endian(*entry.access_password);
        if (entry.kill_password) tag.kill_password = big_endian(*entry.kill_password);
        state.epc_tags.push_back(std::move(tag));
    }
    return state;
}

class Framed : public SimulatedModule {
public:
    explicit Framed(std::unique_ptr<FramedModule> module) : module_(std::move(module)) {}
    Module &module() override { return *module_; }
    const FramedModule &framed() const override { return *module_; }

private:
    std::unique_ptr<FramedModule> module_;
};

MagicState magic_state(const std::vector<TagEntry> *tags) {
    MagicState state = default_magic_state();
    if (tags == nullptr) return state;
    state.field.clear();
    for (const TagEntry &entry : *tags) {
        Tag tag = magic_tag(entry.epc);
        if (entry.tid) tag.tid = *entry.tid;
        if (entry.user) tag.user = *entry.user;
        if (entry.rssi) tag.rssi = *entry.rssi;
        if (entry.access_password) tag.access_password = big_endian(*entry.access_password);
        if (entry.kill_password) tag.kill_password = big_endian(*entry.kill_password);
        state.field.push_back(std::move(tag));
    }
    return state;
}

class BootLoaderModule : public SimulatedModule {
public:
    BootLoaderModule(const Terminal &terminal, Bytes image, MagicState firmware, const Fault &fault,
                     const std::string &tty)
        : image_size_(image.size()), boot_loader_(terminal, std::move(image), setup(std::move(firmware)), tty) {
        boot_loader_.firmware().set_fault_always(fault);
    }
    Module &module() override { return boot_loader_; }
    std::size_t image_size() const override { return image_size_; }
    FramedModule &firmware() { return boot_loader_.firmware(); }
    const FramedModule &framed() const override { return boot_loader_.firmware(); }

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

std::string read_image(const std::string &path, Bytes &image) {
    image.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string("cannot be opened: ") + std::strerror(errno);
    std::uint8_t chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) image.insert(image.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    const int why = errno;
    std::fclose(file);
    if (failed) {
        image.clear();
        return std::string("cannot be read: ") + std::strerror(why);
    }
    return image.empty() ? "is empty" : "";
}

Bytes default_image() {
    const tagwell::firmware::Image image = tagwell::firmware::image();
    return Bytes(image.bytes, image.bytes + image.size);
}

std::unique_ptr<SimulatedModule> make_module(const Options &options, const std::vector<TagEntry> *tags,
                                             const Bytes &image, Terminal &terminal) {
    const ModuleTimes times = module_times(options);
    const ModuleTime time{milliseconds(times.round_ms), milliseconds(times.tag_ms)};
    MagicState magic = magic_state(tags);
    // On a paced line the rounds follow each other as their own time and the
    // line's allow; unpaced, a round every 10 ms keeps a stream to a pace.
    // A paced line loses what nobody reads, as a UART does, so the rounds
    // asked for run whole.
    if (!options.unpaced) {
        magic.round_interval = milliseconds(0);
        magic.round_limit = 0xFFFF;
    }
    if (options.family == Family::magic && options.boot_loader) {
        auto loader = std::make_unique<BootLoaderModule>(terminal, image, std::move(magic), options.fault, options.tty);
        loader->firmware().set_module_time(time);
        return loader;
    }
    std::unique_ptr<FramedModule> module;
    if (options.family == Family::reader) {
        module = std::make_unique<ReaderModule>(reader_state(tags));
    } else {
        module = std::make_unique<MagicModule>(std::move(magic));
    }
    module->set_module_time(time);
    module->set_fault_always(options.fault);
    return std::make_unique<Framed>(std::move(module));
}

} // namespace tagwell::sim::tool
