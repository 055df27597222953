#pragma once
// The library's programs, compiled to SPIR-V when the program is built and held inside it. No DXIL form is built:
// every entry's DXIL span is empty, so a DXIL interface gets no data, as for any format the library lacks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "renderer/interface/render_types.h"

namespace PRISMO {

enum class EmbeddedShaderStage : uint32_t { VERTEX, PIXEL, COMPUTE };

struct EmbeddedShader {
    const char* name;
    EmbeddedShaderStage stage;
    const unsigned char* spirv;
    size_t spirvSize;
    const unsigned char* dxil;
    size_t dxilSize;
};

struct ShaderBlob {
    const void* data = nullptr;
    uint64_t size = 0;
};

std::span<const EmbeddedShader> embeddedShaders();
// Null for a name the library does not hold.
const EmbeddedShader* findEmbeddedShader(std::string_view name);
// The form for a shader format: DXIL or SPIR-V; no data (null, 0) for any other format.
ShaderBlob embeddedShaderBlob(const EmbeddedShader& shader, RenderShaderFormat format);
// "VSMain", "PSMain" or "CSMain".
const char* embeddedShaderEntryPoint(EmbeddedShaderStage stage);

}  // namespace PRISMO
