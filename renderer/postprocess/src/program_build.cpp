// Building a program from a preset: every pass loaded and compiled, parameters merged, aliases checked, and each
// pass's format, texture bindings and uniform plans resolved.
#include <algorithm>
#include <set>

#include "renderer/postprocess/program.h"
#include "uniform_plans.h"

namespace PRISMO::SlangFX {

namespace {

// Appends pass `n` to the program only once it has been read and compiled, so a failing pass
// leaves no entry in `passes`. `parameterNames` is shared by the calls for all passes, which makes
// a parameter declared in several passes a single entry in the program.
bool loadPass(const FileProvider& provider, const PresetPass& settings, std::uint32_t n, SlangTarget target,
              Program& program, std::set<std::string>& parameterNames, std::string& error) {
    ProgramPass pass;
    pass.settings = settings;
    if (!loadSlangSource(provider, settings.shader, pass.source, error) ||
        !compileSlangPass(pass.source, target, pass.compiled, error)) {
        return false;
    }
    for (const std::string& warning : pass.compiled.warnings) {
        program.warnings.push_back("pass " + std::to_string(n) + ": " + warning);
    }
    for (const ShaderParameter& declared : pass.source.parameters) {
        if (!parameterNames.insert(declared.name).second) continue;  // the first declaration wins
        // The current value starts as the declared initial one; preset overrides are applied after
        // all passes are loaded.
        program.parameters.push_back({declared, declared.initial});
    }
    program.passes.push_back(std::move(pass));
    return true;
}

// The name a pass goes by is the preset's alias or, when that is empty, the one from its source.
// Two passes may therefore clash although the preset gives an alias to only one of them. Passes
// with neither are skipped, so any number of them can stay unnamed.
bool checkAliases(const Program& program, std::string& error) {
    std::set<std::string> used;
    for (const ProgramPass& pass : program.passes) {
        const std::string& alias = pass.settings.alias.empty() ? pass.source.name : pass.settings.alias;
        if (alias.empty()) continue;
        if (!used.insert(alias).second) {
            error = "alias " + alias + " is used by more than one pass";
            return false;
        }
    }
    return true;
}

// The filter and wrap mode a texture is sampled with: a lookup texture's own, else those of the pass that reads
// the texture as its source.
void chooseSampling(const Program& program, std::uint32_t passIndex, TextureBindingPlan& plan) {
    if (plan.semantic == TextureSemantic::User) {
        // For a User texture, plan.index is a position in the preset's texture list, not a pass
        // number.
        const PresetTexture& texture = program.preset.textures[plan.index];
        plan.linear = texture.linear;
        plan.wrapMode = texture.wrapMode;
        return;
    }
    std::uint32_t settingsPass = passIndex;
    if (plan.semantic == TextureSemantic::PassOutput) {
        // The output of pass k is the source of pass k + 1, so that pass's settings apply. The
        // last output has no following pass and falls back to the last pass: with three passes,
        // index 0 uses pass 1 and index 2 uses min(3, 2) = 2.
        settingsPass = std::min<std::uint32_t>(plan.index + 1, std::uint32_t(program.passes.size() - 1));
    } else if (plan.semantic == TextureSemantic::Original) {
        settingsPass = 0;
    }
    // Source and None reach this with settingsPass still equal to passIndex, so they use the
    // reading pass's own settings.
    const PresetPass& settings = program.passes[settingsPass].settings;
    plan.linear = settings.filter == PassFilter::Linear;
    plan.wrapMode = settings.wrapMode;
}

// Runs only after every pass is loaded and the parameter list is complete, because names in one
// pass can refer to other passes and to parameters declared anywhere. Warnings are collected
// locally so that they all get the same pass prefix at the end.
void resolvePass(Program& program, std::uint32_t passIndex) {
    ProgramPass& pass = program.passes[passIndex];
    std::vector<std::string> warnings;
    std::string warning;
    pass.format = choosePassFormat(pass.source.format, pass.settings, warning);
    if (!warning.empty()) warnings.push_back(warning);

    const NameResolver resolver{program, passIndex};
    for (const ReflectedTexture& texture : pass.compiled.textures) {
        TextureBindingPlan plan;
        plan.name = texture.name;
        plan.binding = texture.binding;
        if (resolver.resolveTexture(texture.name, plan.semantic, plan.index, warning)) {
            if (!warning.empty()) warnings.push_back(warning);
        } else {
            warnings.push_back("unknown texture " + texture.name + ", binding black");
            // The binding still gets a plan, so a name that cannot be resolved is a warning and
            // does not fail the build.
            plan.semantic = TextureSemantic::None;
        }
        chooseSampling(program, passIndex, plan);
        pass.textureBindings.push_back(std::move(plan));
    }
    pass.uniforms = planUniforms(resolver, pass.compiled, warnings);

    const std::string prefix = "pass " + std::to_string(passIndex) + " (" + pass.source.path + "): ";
    for (const std::string& text : warnings) program.warnings.push_back(prefix + text);
}

}  // namespace

// Exact, case-sensitive search that returns a position in `parameters`, or -1. Uniform plans store
// this position, so the list must not be reordered or shortened once a program has been built.
int Program::findParameter(const std::string& name) const {
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == name) return int(i);
    }
    return -1;
}

bool buildProgramFromPreset(const FileProvider& provider, const Preset& preset, SlangTarget target, Program& program,
                            std::string& error) {
    // Starting from an empty Program keeps passes and warnings of an earlier build out of this
    // one. `preset` must not refer to program.preset, which this assignment clears before it is
    // copied below. On failure the program is left partly filled.
    program = Program();
    program.path = preset.path;
    program.preset = preset;
    program.warnings = preset.warnings;
    std::set<std::string> parameterNames;
    for (std::uint32_t n = 0; n < preset.passes.size(); ++n) {
        if (!loadPass(provider, preset.passes[n], n, target, program, parameterNames, error)) return false;
    }
    for (ProgramParameter& parameter : program.parameters) {
        // Overrides are matched by name against the merged list, so one entry in the preset covers
        // every pass that uses the parameter. The value is taken as given, without limiting it to
        // minimum and maximum, and an entry no pass declares has no effect here.
        const auto override = preset.parameters.find(parameter.name);
        if (override != preset.parameters.end()) parameter.value = override->second;
    }
    // Has to wait until the passes are loaded, since a pass without a preset alias takes its name
    // from its source.
    if (!checkAliases(program, error)) return false;
    for (std::uint32_t i = 0; i < program.passes.size(); ++i) resolvePass(program, i);
    return true;
}

// Nothing is built when the preset fails to load; `error` then comes from loadPreset.
bool buildProgram(const FileProvider& provider, const std::string& path, SlangTarget target, Program& program,
                  std::string& error) {
    Preset preset;
    return loadPreset(provider, path, preset, error) &&
           buildProgramFromPreset(provider, preset, target, program, error);
}

}  // namespace PRISMO::SlangFX
