// FXP and FXB files of a hosted plug-in, and the commands and OSC methods
// that load and save them.

#include "hosting/vst2/VorbelVST.h"

#include "engine/files/RemotePathCheck.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "hosting/vst2/VSTFxBank.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestro {

using namespace vst2;

namespace {
namespace vstfiles {

// One row ties the last part of an OSC address to the module command it turns into and to its help
// text. handleOSCMessage() searches by name and posts the command; getOSCMethodHelp() returns the
// help.
struct Method {
    const char* name;
    const char* command;
    const char* help;
};

// The bank and patch rows share their commands, because loadFx() and saveFx() choose between bank
// and program by the path's extension and not by the method called: patch_load with a path ending
// in .fxb loads a bank.
constexpr Method kMethods[] = {
    {"bank_load", "VST_LoadFX", "Load a VST Bank (fxb) file:\n [string]"},
    {"patch_load", "VST_LoadFX", "Load a VST Patch (fxp) file:\n [string]"},
    {"patch_save", "VST_SaveFX", "Save a VST Patch (fxp) file (complete path):\n [string]"},
    {"bank_save", "VST_SaveFX", "Save a VST Bank (fxb) file (complete path):\n [string]"},
};

// Returns the lower-case extension without its dot, or an empty string. A slash after the last dot
// means the dot belongs to a folder: "/a.b/c" gives "", "/a/Lead.FXP" gives "fxp".
std::string extensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    std::string ext = path.substr(dot + 1);
    // The parameter is an unsigned char because tolower() is undefined for negative values, which
    // bytes from 0x80 up become where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Names the program selected in the plug-in at that moment, so a caller that saves several
// programs has to select each one first. The name is cut to kNameSize - 1 characters, which leaves
// room for the terminator in the file's field.
std::string currentProgramName(VorbelVST& m) {
    char name[128] = {};
    m.dispatch(effGetProgramName, 0, 0, name);
    name[127] = '\0';
    return std::string(name, strnlen(name, VSTFxBank::kNameSize - 1));
}

} // namespace vstfiles
} // namespace

void VorbelVST::refreshParameter(std::int32_t index) {
    if (Parameter* p = getParameter(index)) {
        p->setValue(static_cast<double>(getPluginParameter(index)));
        fireParameterUpdate(p, false);
    }
}

// The extension decides what is loaded, and a path with any other is ignored without a message. A
// bank or program comes either as one opaque chunk or as separate values, so there are four ways
// through; each compares the file's ID with the plug-in's before anything is sent.
void VorbelVST::loadFx(const std::string& path) {
    const std::string ext = vstfiles::extensionOf(path);
    if (ext != "fxp" && ext != "fxb")
        return;
    auto message = [this](const char* text) {
        InstanceEvent event{};
        event.setText(text);
        postInstanceEvent(ErrorMessage, &event);
    };
    VSTFxBank fx;
    fx.read(path);
    if (ext == "fxb") {
        if (fx.empty()) {
            message("Bank could not be loaded!");
            return;
        }
        if (!isLoaded())
            return;
        // Values and chunks mean something only to the plug-in that wrote them, so a foreign ID
        // ends the load while the plug-in's state is still untouched.
        if (fx.fxID() != effect_->uniqueID) {
            message("This bank is not made for this plugin!");
            return;
        }
        if (!fx.isChunk()) {
            // The loop selects each program in turn to write into it, so the one selected before
            // is kept here and selected again afterwards.
            const auto remembered = static_cast<std::int32_t>(dispatch(effGetProgram));
            // Each program is walked by its own size; only existing
            // parameter indexes are sent.
            for (std::size_t i = 0; i < fx.programCount(); ++i) {
                dispatch(effSetProgram, 0, static_cast<std::intptr_t>(i));
                char field[VSTFxBank::kNameSize] = {};
                const std::string name = fx.programName(i);
                std::memcpy(field, name.data(), std::min(name.size(), VSTFxBank::kNameSize - 1));
                dispatch(effSetProgramName, 0, 0, field);
                // A program in the file may hold fewer values than the plug-in has parameters; the
                // rest are set to 0. With 3 values and 5 parameters, indexes 3 and 4 get 0.0.
                const std::int32_t own = fx.programParamCount(i);
                for (std::int32_t j = 0; j < numParams_; ++j)
                    setPluginParameter(j, j < own ? fx.programValue(i, static_cast<std::size_t>(j)) : 0.0f);
            }
            dispatch(effSetProgram, 0, remembered);
            if (Parameter* preset = getParameter(ParamPresetNumber)) {
                // The count is unsigned, so it is raised to at least 1 before the subtraction: 128
                // programs give a maximum of 127, and 0 programs give 0 and not a huge number.
                preset->setMax(static_cast<double>(std::max<std::size_t>(fx.programCount(), 1) - 1));
                if (!programsPresent_)
                    setPresetNumberExported(true);
                preset->setValue(remembered);
                // While this flag is set, parameterChanged() selects the wanted program even if
                // the plug-in already reports it as current, and reads all values back. It is held
                // only for the time the names are read.
                forceProgram_ = true;
                readProgramNames(true);
                forceProgram_ = false;
                fireParameterUpdate(preset, true);
            }
            refreshParameters();
        } else if (effect_->flags & effFlagsProgramChunks) {
            // The index tells the plug-in what the chunk holds: 0 for the whole bank, 1 for the
            // current program as further down. saveFx() asks for chunks with the same numbers.
            dispatch(effSetChunk, 0, static_cast<std::intptr_t>(fx.chunkSize()), const_cast<std::uint8_t*>(fx.chunkData()));
            forceProgram_ = true;
            readProgramNames(true);
            forceProgram_ = false;
            refreshParameters();
        } else {
            message("The plugin can't handle that type of chunk banks!");
            setPresetNumberExported(false);
        }
        return;
    }
    if (fx.empty() || !isLoaded())
        return;
    if (fx.fxID() != effect_->uniqueID) {
        message("This program is not made for this plugin!");
        return;
    }
    if (fx.isChunk()) {
        if (!(effect_->flags & effFlagsProgramChunks)) {
            message("The plugin can't handle that type of chunk programs!");
            return;
        }
        // The name is sent after the chunk, so that the name from the file is the last one set.
        dispatch(effSetChunk, 1, static_cast<std::intptr_t>(fx.chunkSize()), const_cast<std::uint8_t*>(fx.chunkData()));
        char field[VSTFxBank::kNameSize] = {};
        const std::string name = fx.programName(0);
        std::memcpy(field, name.data(), std::min(name.size(), VSTFxBank::kNameSize - 1));
        dispatch(effSetProgramName, 0, 0, field);
        refreshParameters();
        return;
    }
    char field[VSTFxBank::kNameSize] = {};
    const std::string name = fx.programName(0);
    std::memcpy(field, name.data(), std::min(name.size(), VSTFxBank::kNameSize - 1));
    dispatch(effSetProgramName, 0, 0, field);
    // Values beyond the plug-in's parameters are not sent: the plug-in
    // would index past its own table.
    const std::int32_t n = std::min(fx.programParamCount(0), numParams_);
    // Parameters past the end of the file's values keep what they have, unlike in the bank case,
    // where they become 0. With 3 values and 5 parameters, indexes 3 and 4 are not touched.
    for (std::int32_t i = 0; i < n; ++i) {
        setPluginParameter(i, fx.programValue(0, static_cast<std::size_t>(i)));
        refreshParameter(i);
    }
}

// Fills a VSTFxBank in one of three ways, by chunk, as a single program or program by program, and
// then writes it. A plug-in that supports chunks is saved by chunk whatever the extension; the
// extension only chooses program or bank.
void VorbelVST::saveFx(const std::string& path) {
    const std::string ext = vstfiles::extensionOf(path);
    if ((ext != "fxp" && ext != "fxb") || !isLoaded())
        return;
    const bool program = ext == "fxp";
    auto message = [this](const char* text) {
        InstanceEvent event{};
        event.setText(text);
        postInstanceEvent(ErrorMessage, &event);
    };
    const char* failure = program ? "Program could not be saved!" : "Bank could not be saved!";
    VSTFxBank fx;
    const bool chunks = (effect_->flags & effFlagsProgramChunks) != 0;
    if (chunks) {
        void* chunk = nullptr;
        const std::intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &chunk);
        TraceLog::infof("saveFx() %seffGetChunk returned:%ld", getName().c_str(), static_cast<long>(size));
        // The tests run in this order so that createChunk() sees only a non-null pointer and a
        // size from 1 to kMaxChunkSize; a negative size cast to size_t would be enormous.
        if (size <= 0 || size > kMaxChunkSize || !chunk ||
            !fx.createChunk(chunk, static_cast<std::size_t>(size), program)) {
            message(program ? failure : "Bank saver could not allocate memory!");
            return;
        }
        if (program)
            fx.setProgramName(0, vstfiles::currentProgramName(*this));
    } else if (program) {
        if (!fx.create(1, numParams_, true)) {
            message(failure);
            return;
        }
        fx.setProgramName(0, vstfiles::currentProgramName(*this));
        for (std::int32_t j = 0; j < numParams_; ++j)
            fx.setProgramValue(0, static_cast<std::size_t>(j), getPluginParameter(j));
    } else {
        if (!fx.create(effect_->numPrograms, numParams_, false)) {
            message("Bank saver could not allocate memory!");
            return;
        }
        // Names and values can be asked only of the selected program, so each is selected in turn
        // and the earlier choice is restored at the end. The bank is created before this, so a
        // failed allocation leaves the selection alone.
        const auto remembered = static_cast<std::int32_t>(dispatch(effGetProgram));
        for (std::int32_t i = 0; i < effect_->numPrograms; ++i) {
            dispatch(effSetProgram, 0, i);
            fx.setProgramName(static_cast<std::size_t>(i), vstfiles::currentProgramName(*this));
            for (std::int32_t j = 0; j < numParams_; ++j)
                fx.setProgramValue(static_cast<std::size_t>(i), static_cast<std::size_t>(j), getPluginParameter(j));
        }
        dispatch(effSetProgram, 0, remembered);
    }
    // All three ways need the IDs, since loadFx() refuses a file whose ID differs from the
    // plug-in's.
    fx.setIds(effect_->uniqueID, effect_->version);
    if (!fx.write(path))
        message(failure);
}

// The base class sees every command first. For the two file commands the result is true even when
// the load or save fails: failures are reported by ErrorMessage events, not by the return value.
// Only the start of the name is compared.
bool VorbelVST::executeCommand(const std::string& name, const std::string& argument) {
    const bool base = Vorbel::executeCommand(name, argument);
    if (name.rfind("VST_LoadFX", 0) == 0) {
        loadFx(argument);
        return true;
    }
    if (name.rfind("VST_SaveFX", 0) == 0) {
        saveFx(argument);
        return true;
    }
    return base;
}

void VorbelVST::getOSCMethods(std::vector<std::string>& names) {
    Vorbel::getOSCMethods(names);
    for (const auto& m : vstfiles::kMethods)
        names.emplace_back(m.name);
}

bool VorbelVST::getOSCMethodHelp(const std::string& method, std::string& help) {
    if (Vorbel::getOSCMethodHelp(method, help))
        return true;
    for (const auto& m : vstfiles::kMethods)
        if (method == m.name) {
            help = m.help;
            return true;
        }
    return false;
}

// Only the part after the last slash is compared, so "/rack/synth/bank_load" matches bank_load. A
// matching address with the wrong number or type of arguments, or a refused path, ends here and
// does not reach the base class. An accepted one is posted as a ModuleCommand event and not
// carried out in this call.
void VorbelVST::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    const auto slash = address.rfind('/');
    const std::string last = slash == std::string::npos ? address : address.substr(slash + 1);
    for (const auto& m : vstfiles::kMethods) {
        if (last != m.name)
            continue;
        if (arguments.size() != 1 || arguments[0].type != OSCArgument::String)
            return;
        // A path from the network is used only inside the product folders;
        // what is checked is what the event's text carries of it.
        const bool saving = std::string(m.command) == "VST_SaveFX";
        constexpr std::size_t room = InstanceEvent::kHalfTextSize - 1;
        if (!(saving ? acceptRemoteWritePath(m.name, arguments[0].stringValue, room)
                     : acceptRemotePath(m.name, arguments[0].stringValue, room)))
            return;
        InstanceEvent event{};
        event.setUID(getUID());
        event.setTexts(m.command, arguments[0].stringValue);
        postInstanceEvent(ModuleCommand, &event);
        return;
    }
    Vorbel::handleOSCMessage(address, arguments);
}

} // namespace kestro
