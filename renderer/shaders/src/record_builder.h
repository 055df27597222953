#pragma once
// Stages the records of one setup run: every creation is checked, the first failure is printed and stops the run,
// and the staged records replace the library's only when everything was created.
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "renderer/interface/render_builders.h"
#include "renderer/shaders/shader_library.h"

namespace PRISMO {

enum class Blending { COPY, ALPHA };

class RecordBuilder {
public:
    // A quiet builder keeps its first failure for the builder it is merged into, which prints it.
    RecordBuilder(RenderDevice* device, RenderShaderFormat format, bool quiet = false)
        : device_(device), format_(format), quiet_(quiet) {}

    bool failed() const { return failed_; }
    // Prints "Shader library: <what>." once, for the first failure.
    void fail(const std::string& what);
    // Takes the other builder's staged records, or its failure when it failed.
    void merge(RecordBuilder& other);

    std::unique_ptr<RenderShader> shader(const char* name);
    std::unique_ptr<RenderPipelineLayout> layout(const char* record, uint32_t pushConstantSize,
                                                 RenderShaderStageFlags stage,
                                                 std::initializer_list<const RenderDescriptorSetDesc*> sets);
    std::unique_ptr<RenderPipeline> compute(const char* record, const RenderPipelineLayout* layout,
                                            const char* shaderName);
    std::unique_ptr<RenderPipeline> graphics(const char* record, const RenderGraphicsPipelineDesc& desc);

    // The default full-screen description with one target of the given format and blending.
    static RenderGraphicsPipelineDesc fullScreen(const RenderShader* vertexShader, const RenderShader* pixelShader,
                                                 const RenderPipelineLayout* layout, RenderFormat format,
                                                 Blending blending);
    static void addDepth(RenderGraphicsPipelineDesc& desc);

    void stage(ShaderRecord ShaderLibrary::*member, ShaderRecord record) {
        staged_.emplace_back(member, std::move(record));
    }
    // A compute record in one go: layout, shader, pipeline.
    void stageCompute(ShaderRecord ShaderLibrary::*member, const char* record, const char* shaderName,
                      uint32_t pushConstantSize, std::initializer_list<const RenderDescriptorSetDesc*> sets);
    // Replaces the library's records with the staged ones; false (nothing replaced) after a failure.
    bool commit(ShaderLibrary& library);

private:
    RenderDevice* device_;
    RenderShaderFormat format_;
    bool quiet_ = false;
    bool failed_ = false;
    std::string failure_;
    std::vector<std::pair<ShaderRecord ShaderLibrary::*, ShaderRecord>> staged_;
};

// Each stage builds on a thread of its own: every pipeline is a compile, a CPU one on software drivers, and the
// stages share nothing but the read-only shaders and samplers. The first failure in stage order is the one printed.
void stageInParallel(RecordBuilder& b, RenderDevice* device, RenderShaderFormat format,
                     const std::vector<std::function<void(RecordBuilder&)>>& stages);

// Checks what every program needs of the interface and device; false with the reason printed otherwise.
bool checkShaderLibraryDevice(RenderInterface* renderInterface, RenderDevice* device);

}  // namespace PRISMO
