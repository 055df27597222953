/*
 * Looks up compiled shader programs by name in a table built into the binary and picks the bytes
 * and entry point for a given format and stage.
 */
#include "renderer/shaders/embedded_shaders.h"

#include <algorithm>
#include <iterator>

// The generated list includes one header per program and defines the table's entries.
#include "embedded_shader_table.inc"

namespace PRISMO {

std::span<const EmbeddedShader> embeddedShaders() { return {EmbeddedShaderTable, std::size(EmbeddedShaderTable)}; }

const EmbeddedShader* findEmbeddedShader(std::string_view name) {
    for (const EmbeddedShader& shader : EmbeddedShaderTable) {
        if (name == shader.name) return &shader;
    }
    return nullptr;
}

// Another format gives an empty blob, whose null data RecordBuilder::shader reports as a failure.
// The bytes are not copied; the blob points to the table's data.
ShaderBlob embeddedShaderBlob(const EmbeddedShader& shader, RenderShaderFormat format) {
    switch (format) {
        case RenderShaderFormat::DXIL:
            return {shader.dxil, shader.dxilSize};
        case RenderShaderFormat::SPIRV:
            return {shader.spirv, shader.spirvSize};
        default:
            return {};
    }
}

const char* embeddedShaderEntryPoint(EmbeddedShaderStage stage) {
    switch (stage) {
        case EmbeddedShaderStage::VERTEX:
            return "VSMain";
        case EmbeddedShaderStage::PIXEL:
            return "PSMain";
        default:
            return "CSMain";
    }
}

}  // namespace PRISMO
