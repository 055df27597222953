#pragma once
// Small ImGui controls shared by the editor's tabs; each reports its label to the editor's item observer.
#include <imgui.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "renderer/game_editor/game_editor.h"

namespace PRISMO {

struct EditorControls {
    GameEditor& editor;

    void note(const char* label) { editor.noteItem(label); }

    // A combo over consecutive enumeration values starting at 0; true when the value changed.
    template <typename E>
    bool combo(const char* label, E& value, std::initializer_list<const char*> names) {
        const int32_t current = int32_t(value);
        const char* preview = current >= 0 && current < int32_t(names.size()) ? names.begin()[current] : "";
        bool changed = false;
        if (ImGui::BeginCombo(label, preview)) {
            int32_t index = 0;
            for (const char* name : names) {
                if (ImGui::Selectable(name, index == current) && index != current) {
                    value = E(index);
                    changed = true;
                }
                note(name);
                index++;
            }
            ImGui::EndCombo();
        }
        note(label);
        return changed;
    }

    // A combo over the listed values only; a value not listed previews as blank. True when the value changed.
    template <typename E>
    bool combo(const char* label, E& value, std::initializer_list<std::pair<E, const char*>> entries) {
        const char* preview = "";
        for (const auto& [v, name] : entries)
            if (v == value) preview = name;
        bool changed = false;
        if (ImGui::BeginCombo(label, preview)) {
            for (const auto& [v, name] : entries) {
                if (ImGui::Selectable(name, v == value) && v != value) {
                    value = v;
                    changed = true;
                }
                note(name);
            }
            ImGui::EndCombo();
        }
        note(label);
        return changed;
    }

    // A line of text; the observer sees it without its closing newline.
    void text(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        ImGui::TextUnformatted(line);
        std::string_view shown(line);
        while (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
        editor.noteItem(shown);
    }

    bool checkbox(const char* label, bool& value) {
        const bool changed = ImGui::Checkbox(label, &value);
        note(label);
        return changed;
    }

    bool button(const char* label) {
        const bool pressed = ImGui::Button(label);
        note(label);
        return pressed;
    }

    bool inputInt(const char* label, int32_t& value) {
        int v = value;
        const bool changed = ImGui::InputInt(label, &v, 1, 100);
        value = v;
        note(label);
        return changed;
    }

    bool inputDouble(const char* label, double& value) {
        const bool changed = ImGui::InputDouble(label, &value, 0.0, 0.0, "%.6f");
        note(label);
        return changed;
    }
};

}  // namespace PRISMO
