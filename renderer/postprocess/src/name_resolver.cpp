// What the names a pass samples refer to: the original picture, its source, earlier passes and lookup textures.
#include "renderer/postprocess/program.h"
#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

namespace {

constexpr std::string_view FeedbackSuffix = "Feedback";

// Shared by both spellings of feedback that resolveTexture accepts: the numbered PassFeedback and
// an alias followed by the suffix.
std::string feedbackWarning(const std::string& name) {
    return name + ": feedback is not supported, using the current frame's output";
}

}  // namespace

// Accepts prefix, one to three digits, then suffix: "PassOutput12" with prefix "PassOutput" and no
// suffix gives 12. The length test demands at least one digit and keeps prefix and suffix from
// overlapping. index is written only on success.
bool parseIndexedName(std::string_view name, std::string_view prefix, std::string_view suffix, std::uint32_t& index) {
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix) {
        return false;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Three digits cap the value at 999, so the sum below cannot overflow; "PassOutput1000" is not
    // an indexed name.
    if (digits.size() > 3) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return false;
        value = value * 10 + std::uint32_t(c - '0');
    }
    index = value;
    return true;
}

// Searches just the passes before the current one, since later ones have no output yet. The lowest
// matching pass wins, and either its preset alias or the name from its source may match. Empty
// names are skipped, so an unnamed pass matches nothing.
int NameResolver::aliasPass(std::string_view name) const {
    for (std::uint32_t i = 0; i < passIndex && i < program.passes.size(); ++i) {
        const ProgramPass& pass = program.passes[i];
        if (!pass.settings.alias.empty() && pass.settings.alias == name) return int(i);
        if (!pass.source.name.empty() && pass.source.name == name) return int(i);
    }
    return -1;
}

int NameResolver::lutIndex(std::string_view name) const {
    const std::vector<PresetTexture>& textures = program.preset.textures;
    for (size_t i = 0; i < textures.size(); ++i) {
        if (textures[i].name == name) return int(i);
    }
    return -1;
}

// Returns false for an unknown name, leaving semantic unwritten. True with TextureSemantic::None
// means that the name was understood but there is no output to bind. The order of the tests sets
// precedence: fixed names come first, then pass aliases, then lookup textures, so an alias called
// "Source" cannot hide the real source.
bool NameResolver::resolveTexture(const std::string& name, TextureSemantic& semantic, std::uint32_t& index,
                                  std::string& warning) const {
    warning.clear();
    index = 0;
    std::uint32_t k = 0;
    // OriginalHistory0 is the current frame, so it is matched ahead of the indexed test, which
    // would attach a history warning to it.
    if (name == "OriginalHistory0" || name == "Original") {
        semantic = TextureSemantic::Original;
    } else if (name == "Source") {
        semantic = TextureSemantic::Source;
    } else if (parseIndexedName(name, "OriginalHistory", "", k)) {
        semantic = TextureSemantic::Original;
        warning = name + ": frame history is not supported, using the current frame";
    } else if (parseIndexedName(name, "PassOutput", "", k)) {
        // With passIndex 2, PassOutput1 resolves to index 1, while PassOutput2 gives None and a
        // warning.
        semantic = k < passIndex ? TextureSemantic::PassOutput : TextureSemantic::None;
        index = k < passIndex ? k : 0;
        if (k >= passIndex) warning = name + ": refers to a pass that has not run yet";
    } else if (parseIndexedName(name, "PassFeedback", "", k)) {
        semantic = k < passIndex ? TextureSemantic::PassOutput : TextureSemantic::None;
        index = k < passIndex ? k : 0;
        warning = feedbackWarning(name);
    } else if (const int alias = aliasPass(name); alias >= 0) {
        semantic = TextureSemantic::PassOutput;
        index = std::uint32_t(alias);
    } else if (const int lut = lutIndex(name); lut >= 0) {
        semantic = TextureSemantic::User;
        index = std::uint32_t(lut);
    } else if (name.size() > FeedbackSuffix.size() &&
               name.compare(name.size() - FeedbackSuffix.size(), FeedbackSuffix.size(), FeedbackSuffix) == 0) {
        // Tested last, so an alias or texture whose full name ends in "Feedback" is found first.
        // Otherwise "BlurFeedback" looks up the pass called "Blur".
        const int fed = aliasPass(std::string_view(name).substr(0, name.size() - FeedbackSuffix.size()));
        semantic = fed >= 0 ? TextureSemantic::PassOutput : TextureSemantic::None;
        index = fed >= 0 ? std::uint32_t(fed) : 0;
        warning = feedbackWarning(name);
    } else {
        return false;
    }
    return true;
}

}  // namespace PRISMO::SlangFX
