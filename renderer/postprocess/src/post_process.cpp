/*
 * Prepares shader chains on the calling thread and hands them over to the thread that presents
 * frames. setPreset does the slow building without the lock, then publishes the chain, its name,
 * warnings and parameters together under `mutex`. The next process() call adopts the pending
 * chain, copies the parameter values and records the passes after unlocking. The getters and
 * setParameter work on the published state, so they can already describe a preset that process()
 * has yet to adopt.
 */
#include "renderer/postprocess/post_process.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/platform/paths.h"
#include "renderer/postprocess/builtin_presets.h"
#include "renderer/postprocess/paths.h"
#include "renderer/shaders/shader_compiler.h"

namespace PRISMO {
namespace {

bool isOffName(const std::string& name) { return name.empty() || name == "off" || name == "none"; }

// What the GPU objects no longer need once they are made.
void releaseSources(SlangFX::Program& program) {
    // Assigning fresh empty objects gives the memory back, where clear() would keep the capacity.
    // The parameters and warnings stay, as setPreset still reads them.
    for (SlangFX::ProgramPass& pass : program.passes) {
        pass.source.vertexSource = std::string();
        pass.source.fragmentSource = std::string();
        pass.compiled.vertexSpirv = std::vector<uint32_t>();
        pass.compiled.fragmentSpirv = std::vector<uint32_t>();
        pass.compiled.vertexHlsl = std::string();
        pass.compiled.fragmentHlsl = std::string();
    }
}

// The order of program.parameters is kept because process() passes bare values on by index. The
// declared value fills both the current value and the default.
std::vector<PostProcessParameterInfo> parameterInfos(const SlangFX::Program& program) {
    std::vector<PostProcessParameterInfo> infos;
    for (const SlangFX::ProgramParameter& p : program.parameters) {
        infos.push_back({p.name, p.description, p.value, p.value, p.minimum, p.maximum, p.step});
    }
    return infos;
}

}  // namespace

// `renderInterface` is dereferenced in the initializer list and must not be null. Without a known
// executable path the search directory stays empty, and file presets resolve relative to nothing.
// Formats other than DXIL leave `compiler` null.
PostProcess::PostProcess(RenderInterface* renderInterface, RenderDevice* device)
    : renderInterface(renderInterface), device(device), shaderFormat(renderInterface->getCapabilities().shaderFormat) {
    const std::filesystem::path executable = platform::executable_path();
    if (!executable.empty()) {
        searchDirectory = SlangFX::resolvePath(SlangFX::parentPath(executable.generic_string()), "shaders");
    }
    if (shaderFormat == RenderShaderFormat::DXIL) compiler = std::make_unique<ShaderCompiler>();
}

// The chains go before the compiler that took part in making them. No lock is taken, so no other
// thread may still be using the object.
PostProcess::~PostProcess() {
    activeChain.reset();
    pendingChain.reset();
    compiler.reset();
}

// A failure sets only `error`: the chain in use, its name, warnings and parameters stay as they
// were, because nothing is published until every step has succeeded.
bool PostProcess::setPreset(const std::string& name, std::string& error) {
    error.clear();
    if (isOffName(name)) {
        // Declared before the lock and therefore destroyed after it, so freeing a chain's GPU
        // objects never blocks a thread waiting for the mutex.
        std::shared_ptr<PostProcessChain> unadopted;
        std::lock_guard lock(mutex);
        unadopted = std::exchange(pendingChain, nullptr);
        // A null pendingChain alone could also mean that nothing is new; this flag tells process()
        // to drop the active chain.
        pendingChanged = true;
        activePreset.clear();
        activeWarnings.clear();
        parameters.clear();
        return true;
    }
    // Tested after the off names, so switching off succeeds on every backend.
    if (shaderFormat != RenderShaderFormat::DXIL && shaderFormat != RenderShaderFormat::SPIRV) {
        error = "post-processing is only supported with the Vulkan and D3D12 backends";
        return false;
    }
    std::string id, path;
    if (!resolvePresetPath(name, id, path, error)) return false;
    const SlangFX::DiskFileProvider disk;
    const SlangFX::LayeredFileProvider files(&SlangFX::getBuiltinFiles(), &disk);
    auto chain = std::make_shared<PostProcessChain>();
    chain->id = id;
    const SlangFX::SlangTarget target =
        shaderFormat == RenderShaderFormat::DXIL ? SlangFX::SlangTarget::HLSL : SlangFX::SlangTarget::SPIRV;
    // The objects are created only from a program that built. On failure the half-made chain dies
    // with its local pointer.
    if (!SlangFX::buildProgram(files, path, target, chain->program, error) ||
        !createChainObjects(device, shaderFormat, compiler.get(), *chain, files, error)) {
        return false;
    }
    releaseSources(chain->program);
    std::vector<PostProcessParameterInfo> infos = parameterInfos(chain->program);
    // A chain superseded before the present thread adopted it is released here, outside the lock.
    std::shared_ptr<PostProcessChain> superseded;
    std::lock_guard lock(mutex);
    // The name, warnings, parameters and chain change under one lock, so process() can't pair one
    // preset's values with another's chain. `chain` is moved from last, since its warnings are
    // read first.
    activePreset = id;
    activeWarnings = chain->program.warnings;
    parameters = std::move(infos);
    superseded = std::exchange(pendingChain, std::move(chain));
    pendingChanged = true;
    return true;
}

std::string PostProcess::getActivePreset() const {
    std::lock_guard lock(mutex);
    return activePreset;
}

std::vector<std::string> PostProcess::getActiveWarnings() const {
    std::lock_guard lock(mutex);
    return activeWarnings;
}

std::vector<PostProcessParameterInfo> PostProcess::getParameters() const {
    std::lock_guard lock(mutex);
    return parameters;
}

// The result tells whether the name exists, not whether the value changed: a NaN or infinity
// returns true and leaves the old value. The new value takes effect at the next process() call.
bool PostProcess::setParameter(const std::string& name, float value) {
    std::lock_guard lock(mutex);
    const auto found = std::find_if(parameters.begin(), parameters.end(),
                                    [&](const PostProcessParameterInfo& p) { return p.name == name; });
    if (found == parameters.end()) return false;
    if (std::isfinite(value)) {
        // A shader may declare its range backwards; the value stays between the two ends either way.
        const float low = std::min(found->minimum, found->maximum);
        const float high = std::max(found->minimum, found->maximum);
        // std::clamp needs low <= high. A range declared as 2 to 0 becomes 0 to 2, so a value of 3
        // is stored as 2.
        found->value = std::clamp(value, low, high);
    }
    return true;
}

void PostProcess::resetParameters() {
    std::lock_guard lock(mutex);
    for (PostProcessParameterInfo& parameter : parameters) parameter.value = parameter.defaultValue;
}

// Judged by the published name, because process() reads activeChain outside the lock.
bool PostProcess::isEnabled() const {
    std::lock_guard lock(mutex);
    return !activePreset.empty();
}

std::string PostProcess::getBuiltinNotices() { return SlangFX::getBuiltinNotices(); }

// Returns false without touching `output` when no chain is active, otherwise what recordChain
// returns. Calls must not overlap, since activeChain and parameterValues are used after the lock
// is released.
bool PostProcess::process(RenderCommandList* commandList, RenderTexture* texture, RenderFormat format,
                          uint32_t textureWidth, uint32_t textureHeight, float sourceWidth, float sourceHeight,
                          float outputWidth, float outputHeight, PostProcessOutput& output) {
    std::shared_ptr<PostProcessChain> replaced;
    {
        std::lock_guard lock(mutex);
        if (pendingChanged) {
            replaced = std::exchange(activeChain, std::move(pendingChain));
            pendingChain.reset();
            pendingChanged = false;
        }
        if (activeChain != nullptr) {
            // Copied on each call so that recording runs unlocked while setParameter may change
            // the originals. The adoption above shares this lock, so the count and order match
            // activeChain.
            parameterValues.resize(parameters.size());
            for (size_t i = 0; i < parameters.size(); i++) parameterValues[i] = parameters[i].value;
        }
    }
    // The replaced chain goes here, on the present thread, once the lock is released.
    replaced.reset();
    if (activeChain == nullptr) return false;
    const PostProcessInput input{texture,     format,       textureWidth, textureHeight,
                                 sourceWidth, sourceHeight, outputWidth,  outputHeight};
    return recordChain(device, *activeChain, commandList, input, parameterValues, output);
}

}  // namespace PRISMO
