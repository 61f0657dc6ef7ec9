// A reference host for the VST3 render checks: loads one class of a
// bundle, sets it up in single or double precision, hands it parameter
// values at offset 0 of the first block and runs a raw input through it
// block by block. It shares nothing with the system's own hosting code:
// the few interface declarations it needs are its own.
//
//   vst3_direct BUNDLE CLASS|- IN.f64 CHANNELS OUT.f64 BLOCK RATE 32|64 [ID=VALUE ...]
//   vst3_direct BUNDLE CLASS|- --info
//
// IN.f64 holds interleaved little-endian doubles; OUT.f64 receives the
// plug-in's main output bus the same way. --info prints the bus channel
// counts and the parameters (id, steps, title).

#include <dlfcn.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace direct {

using res = int32_t;
// The plug-in is called through these vtables and calls back through them, so the order and
// signatures of the virtuals are the binary contract. Derived interfaces append their slots after
// these three. A virtual destructor, or a method inserted in the middle, would shift the slots
// behind it and make calls land on the wrong function. Throughout, a result of 0 means success.
struct Unknown {
    virtual res qi(const char* iid, void** obj) = 0;
    virtual uint32_t ref() = 0;
    virtual uint32_t unref() = 0;
};
struct ClassInfo {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};
struct Factory : Unknown {
    virtual res factoryInfo(void*) = 0;
    virtual int32_t classCount() = 0;
    virtual res classInfo(int32_t, ClassInfo*) = 0;
    virtual res create(const char* cid, const char* iid, void** obj) = 0;
};
// The plug-in fills this in place, so field order and widths must stay. As main uses it, media 0
// is audio, and dir 0 is input and 1 output.
struct Bus {
    int32_t media, dir, channels;
    char16_t name[128];
    int32_t type;
    uint32_t flags;
};
struct Routing {
    int32_t a, b, c;
};
struct Component : Unknown {
    virtual res initialize(Unknown*) = 0;
    virtual res terminate() = 0;
    virtual res controllerClass(char*) = 0;
    virtual res ioMode(int32_t) = 0;
    virtual int32_t busCount(int32_t, int32_t) = 0;
    virtual res busInfo(int32_t, int32_t, int32_t, Bus&) = 0;
    virtual res routing(Routing&, Routing&) = 0;
    virtual res activateBus(int32_t, int32_t, int32_t, uint8_t) = 0;
    virtual res active(uint8_t) = 0;
    virtual res setState(void*) = 0;
    virtual res getState(void*) = 0;
};
struct Setup {
    int32_t mode, size, block;
    double rate;
};
// data points to one pointer per channel. The same field carries float or double channels;
// Data::size tells the plug-in which.
struct Buffers {
    int32_t channels;
    uint64_t silence;
    void** data;
};
// main value-initialises this for each block, so the event lists and the context it leaves unset
// reach the plug-in as null.
struct Data {
    int32_t mode, size, samples, ins, outs;
    Buffers* in;
    Buffers* out;
    void* inChanges;
    void* outChanges;
    void* inEvents;
    void* outEvents;
    void* context;
};
struct Processor : Unknown {
    virtual res arrangements(uint64_t*, int32_t, uint64_t*, int32_t) = 0;
    virtual res arrangement(int32_t, int32_t, uint64_t&) = 0;
    virtual res canSize(int32_t) = 0;
    virtual uint32_t latency() = 0;
    virtual res setup(Setup&) = 0;
    virtual res processing(uint8_t) = 0;
    virtual res process(Data&) = 0;
    virtual uint32_t tail() = 0;
};
struct ParamInfo {
    uint32_t id;
    char16_t title[128], shortTitle[128], units[128];
    int32_t steps;
    double def;
    int32_t unit, flags;
};
struct Controller : Unknown {
    virtual res initialize(Unknown*) = 0;
    virtual res terminate() = 0;
    virtual res componentState(void*) = 0;
    virtual res setState(void*) = 0;
    virtual res getState(void*) = 0;
    virtual int32_t paramCount() = 0;
    virtual res paramInfo(int32_t, ParamInfo&) = 0;
};

// Interface ids: four words, most significant byte first.
struct Iid {
    unsigned char b[16];
    // Spreads each word from its top byte down, whatever the machine's byte order: 0xE831FF31
    // becomes E8 31 FF 31.
    Iid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
        const uint32_t w[4] = {w0, w1, w2, w3};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                b[4 * i + k] = static_cast<unsigned char>(w[i] >> (24 - 8 * k));
    }
    const char* c() const { return reinterpret_cast<const char*>(b); }
    // Compares all 16 bytes, not strings: ids may hold zero bytes, and kUnknown begins with eight
    // of them.
    bool is(const char* other) const { return std::memcmp(b, other, 16) == 0; }
};
const Iid kUnknown(0, 0, 0xC0000000, 0x46);
const Iid kComponent(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
const Iid kProcessor(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
const Iid kController(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
const Iid kQueue(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
const Iid kChanges(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

// One parameter's change as a queue with a single point. The host owns it by value, so the
// reference counts are constant and unref never deletes. Its new virtuals follow the inherited
// three in interface order, because the plug-in calls them by slot.
struct Queue : Unknown {
    uint32_t id = 0;
    double value = 0;
    res qi(const char* iid, void** obj) override {
        *obj = kQueue.is(iid) || kUnknown.is(iid) ? this : nullptr;
        return *obj ? 0 : -1;
    }
    uint32_t ref() override { return 1; }
    uint32_t unref() override { return 1; }
    virtual uint32_t paramId() { return id; }
    virtual int32_t pointCount() { return 1; }
    // Index 0 is the one valid point; any other index returns 1 and leaves offset and v untouched.
    virtual res point(int32_t index, int32_t& offset, double& v) {
        if (index != 0)
            return 1;
        offset = 0;
        v = value;
        return 0;
    }
    // Refuses the point, which is how values written to the scratch queue of Changes are dropped.
    virtual res addPoint(int32_t, double, int32_t&) { return 1; }
};

// The list of queues handed to process. count is kept apart from the vector, and data() goes by
// count, so queues stay invisible until main sets it. The plug-in receives pointers into the
// vector, so it must not grow once processing has begun.
struct Changes : Unknown {
    std::vector<Queue> queues;
    int32_t count = 0;
    res qi(const char* iid, void** obj) override {
        *obj = kChanges.is(iid) || kUnknown.is(iid) ? this : nullptr;
        return *obj ? 0 : -1;
    }
    uint32_t ref() override { return 1; }
    uint32_t unref() override { return 1; }
    virtual int32_t paramCount() { return count; }
    virtual Queue* data(int32_t i) { return i >= 0 && i < count ? &queues[static_cast<size_t>(i)] : nullptr; }
    // Output changes land in one scratch queue that keeps nothing.
    Queue scratch;
    // Hands out the same queue for any parameter id and leaves count alone, so a list used for
    // output still reports 0 parameters.
    virtual Queue* add(const uint32_t&, int32_t& index) {
        index = 0;
        return &scratch;
    }
};

// Stops at the terminator or after 128 units, so an unterminated title is not overrun. Units
// outside ASCII become '?'.
std::string narrow(const char16_t* t) {
    std::string s;
    for (int i = 0; i < 128 && t[i]; ++i)
        s += t[i] < 128 ? static_cast<char>(t[i]) : '?';
    return s;
}

// Skips everything but hex digits, so dashes and braces are allowed, and then needs exactly 32.
// "Gain" leaves just "a" and fails. On failure cid is untouched, which main relies on when it
// falls back to searching the factory.
bool parseCid(const std::string& text, char* cid) {
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    if (hex.size() != 32)
        return false;
    for (int i = 0; i < 16; ++i)
        cid[i] = static_cast<char>(std::strtol(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
}

} // namespace direct

// Returns 2 for too few arguments, and 1 when the module, its factory, the component or its
// processor cannot be had.
int main(int argc, char** argv) {
    using namespace direct;
    if (argc < 4) {
        std::fprintf(stderr, "usage: see the file's head\n");
        return 2;
    }
    std::string bundle = argv[1];
    // A path without a slash works too, since npos + 1 wraps to 0. The five characters cut next
    // are the ".vst3" ending: "a/Foo.vst3" gives "Foo" and loads
    // "a/Foo.vst3/Contents/x86_64-linux/Foo.so".
    std::string base = bundle.substr(bundle.rfind('/') + 1);
    base = base.substr(0, base.size() - 5);
    const std::string so = bundle + "/Contents/x86_64-linux/" + base + ".so";
    // RTLD_NOW makes a missing symbol fail here instead of in the middle of a render.
    void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s\n", so.c_str());
        return 1;
    }
    // The entry function is optional, but if exported it must succeed before the factory is asked
    // for.
    if (auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(lib, "ModuleEntry")); entry && !entry(lib))
        return 1;
    auto get = reinterpret_cast<Factory* (*)()>(dlsym(lib, "GetPluginFactory"));
    Factory* factory = get ? get() : nullptr;
    if (!factory)
        return 1;
    char cid[16] = {};
    // Text that is no class id is treated like "-": the first audio class of the factory is taken.
    if (std::string(argv[2]) == "-" || !parseCid(argv[2], cid)) {
        for (int32_t i = 0; i < factory->classCount(); ++i) {
            ClassInfo info{};
            if (factory->classInfo(i, &info) == 0 && std::string(info.category) == "Audio Module Class") {
                std::memcpy(cid, info.cid, 16);
                break;
            }
        }
    }
    void* obj = nullptr;
    if (factory->create(cid, kComponent.c(), &obj) != 0 || !obj)
        return 1;
    auto* component = static_cast<Component*>(obj);
    component->initialize(nullptr);
    Processor* processor = nullptr;
    // The processor may be a separate base of the object with its own vtable, so it has to be
    // asked for; casting the component pointer would not do.
    if (component->qi(kProcessor.c(), &obj) != 0)
        return 1;
    processor = static_cast<Processor*>(obj);
    int32_t ins = 0, outs = 0;
    Bus bus{};
    if (component->busCount(0, 0) > 0 && component->busInfo(0, 0, 0, bus) == 0)
        ins = bus.channels;
    if (component->busCount(0, 1) > 0 && component->busInfo(0, 1, 0, bus) == 0)
        outs = bus.channels;
    for (int d = 0; d < 2; ++d)
        for (int32_t b = 0; b < component->busCount(0, d); ++b)
            component->activateBus(0, d, b, 1);

    if (std::string(argv[3]) == "--info") {
        std::printf("inputs %d outputs %d latency %u\n", ins, outs, processor->latency());
        char ccid[16] = {};
        Controller* controller = nullptr;
        if (component->controllerClass(ccid) == 0 && factory->create(ccid, kController.c(), &obj) == 0 && obj) {
            controller = static_cast<Controller*>(obj);
            controller->initialize(nullptr);
            for (int32_t i = 0; i < controller->paramCount(); ++i) {
                ParamInfo p{};
                if (controller->paramInfo(i, p) == 0)
                    std::printf("param %u %d %s\n", p.id, p.steps, narrow(p.title).c_str());
            }
        }
        return 0;
    }
    if (argc < 9)
        return 2;
    const int channels = std::atoi(argv[4]);
    const int block = std::atoi(argv[6]);
    const double rate = std::atof(argv[7]);
    // Falls back to single precision when the plug-in declines 64-bit samples; the last line
    // printed tells which was used.
    const bool doubles = std::string(argv[8]) == "64" && processor->canSize(1) == 0;
    std::vector<double> input;
    if (std::FILE* f = std::fopen(argv[3], "rb")) {
        double v;
        while (std::fread(&v, sizeof v, 1, f) == 1)
            input.push_back(v);
        std::fclose(f);
    }
    // The division drops an incomplete last frame: 7 values in 2 channels make 3 frames.
    const size_t frames = input.size() / static_cast<size_t>(channels);
    Changes changes;
    for (int i = 9; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        Queue q;
        q.id = static_cast<uint32_t>(std::strtoul(a.substr(0, eq).c_str(), nullptr, 10));
        q.value = std::atof(a.substr(eq + 1).c_str());
        changes.queues.push_back(q);
    }
    changes.count = static_cast<int32_t>(changes.queues.size());
    Changes none, sink;

    // The engine renders with denormals flushed (FTZ and DAZ): so does this.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    // Sample size and largest block are agreed while the component is inactive; activation and
    // then processing follow. Each process call must keep to these values.
    Setup setup{0, doubles ? 1 : 0, block, rate};
    processor->setup(setup);
    component->active(1);
    processor->processing(1);
    // Both precisions are allocated but only one is wired into the channel pointers. Those
    // pointers stay valid because the inner vectors are never resized.
    std::vector<std::vector<double>> in64(static_cast<size_t>(ins), std::vector<double>(block)),
        out64(static_cast<size_t>(outs), std::vector<double>(block));
    std::vector<std::vector<float>> in32(static_cast<size_t>(ins), std::vector<float>(block)),
        out32(static_cast<size_t>(outs), std::vector<float>(block));
    std::vector<void*> inPtr(static_cast<size_t>(ins)), outPtr(static_cast<size_t>(outs));
    for (int c = 0; c < ins; ++c)
        inPtr[c] = doubles ? static_cast<void*>(in64[c].data()) : static_cast<void*>(in32[c].data());
    for (int c = 0; c < outs; ++c)
        outPtr[c] = doubles ? static_cast<void*>(out64[c].data()) : static_cast<void*>(out32[c].data());
    Buffers inBus{ins, 0, inPtr.data()}, outBus{outs, 0, outPtr.data()};
    std::vector<double> result;
    // Every block is full length. With 1000 frames and a block of 512, the second block holds 488
    // input frames and 24 of silence.
    for (size_t start = 0; start < frames; start += static_cast<size_t>(block)) {
        for (int c = 0; c < ins; ++c)
            for (int s = 0; s < block; ++s) {
                const size_t frame = start + static_cast<size_t>(s);
                // Plug-in channels beyond the file's get silence, and surplus file channels are
                // ignored. Frame 3, channel 1 of a stereo file is input[7].
                const double x = frame < frames && c < channels ? input[frame * channels + c] : 0.0;
                in64[c][s] = x;
                in32[c][s] = static_cast<float>(x);
            }
        Data data{};
        data.size = doubles ? 1 : 0;
        data.samples = block;
        data.ins = ins > 0 ? 1 : 0;
        data.outs = outs > 0 ? 1 : 0;
        data.in = ins > 0 ? &inBus : nullptr;
        data.out = outs > 0 ? &outBus : nullptr;
        // Later blocks get an empty list rather than null, so the values are sent once and the
        // plug-in has to hold them.
        data.inChanges = start == 0 ? static_cast<void*>(&changes) : static_cast<void*>(&none);
        data.outChanges = &sink;
        processor->process(data);
        // Keeps only as many frames as the input had, dropping the padding. Latency is not
        // compensated, so a delayed output starts late and loses its end.
        for (int s = 0; s < block && start + static_cast<size_t>(s) < frames; ++s)
            for (int c = 0; c < outs; ++c)
                result.push_back(doubles ? out64[c][s] : static_cast<double>(out32[c][s]));
    }
    // Shuts down in the reverse order of the start.
    processor->processing(0);
    component->active(0);
    if (std::FILE* f = std::fopen(argv[5], "wb")) {
        // The output is interleaved by the plug-in's own output count, which may differ from
        // CHANNELS.
        std::fwrite(result.data(), sizeof(double), result.size(), f);
        std::fclose(f);
    }
    std::printf("%d %d %s\n", ins, outs, doubles ? "double" : "single");
    return 0;
}
