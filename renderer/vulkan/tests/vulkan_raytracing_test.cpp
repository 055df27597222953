/*
 * Builds a one-triangle scene, traces a row of rays against it and checks per ray whether it hit.
 * The work follows a chain of dependencies: the sizes from the build infos decide the buffers, the
 * bottom level feeds the top level, and the finished pipeline supplies the data for the shader
 * binding table. Both builds and the trace go into one command list, where barriers stand between
 * steps that share memory. Storage buffers are declared before the structures placed in them, so
 * they are destroyed later.
 */
#include <cstdint>
#include <cstring>

#include "trace_rchit.h"
#include "trace_rgen.h"
#include "trace_rmiss.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

// Rays launched across a triangle that covers the left half: hits report 2, misses 1.
TEST_F(VulkanTest, RaysTraceAgainstABuiltScene) {
    if (!device->getCapabilities().raytracing) GTEST_SKIP() << "the device reports no ray tracing";
    // Three corners at z 0. At y 0 the triangle spans x from -4.75 to 0.5, so its vertical right
    // edge at 0.5 is the boundary that separates hits from misses.
    const float vertices[] = {-10, -10, 0, 0.5f, -10, 0, 0.5f, 10, 0};
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    const RenderBottomLevelASMesh mesh = triangleMesh(vertexBuffer.get());
    RenderBottomLevelASBuildInfo bottomInfo;
    // Fills in the sizes that the storage and scratch buffers below are made from, so it has to
    // run before they are created.
    device->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, false, true);
    auto bottomStorage = makeBuffer(bottomInfo.accelerationStructureSize, RenderHeapType::DEFAULT,
                                    RenderBufferFlag::ACCELERATION_STRUCTURE);
    auto bottom = makeAccelerationStructure(RenderAccelerationStructureType::BOTTOM_LEVEL, bottomStorage.get(),
                                            bottomInfo.accelerationStructureSize);
    ASSERT_NE(bottom, nullptr);

    RenderTopLevelASInstance instance;
    // The instance refers to the bottom level through its storage buffer, so this buffer must
    // exist before the top level is described.
    instance.bottomLevelAS = {bottomStorage.get(), 0};
    // With all mask bits set, a ray with any non-zero cull mask can meet the instance.
    instance.instanceMask = 0xFF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    RenderTopLevelASBuildInfo topInfo;
    device->setTopLevelASBuildInfo(topInfo, &instance, 1, false, true);
    // The build reads its instances from a buffer, so the records prepared by the call above are
    // uploaded as they are.
    auto instances = uploadBuffer(topInfo.buildData.data(), topInfo.buildData.size(),
                                  RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    auto topStorage = makeBuffer(topInfo.accelerationStructureSize, RenderHeapType::DEFAULT,
                                 RenderBufferFlag::ACCELERATION_STRUCTURE);
    auto top = makeAccelerationStructure(RenderAccelerationStructureType::TOP_LEVEL, topStorage.get(),
                                         topInfo.accelerationStructureSize);
    ASSERT_NE(top, nullptr);
    // One scratch buffer serves both builds, so it takes the larger of the two sizes. Sharing it
    // is possible because a barrier separates the builds.
    auto scratch = makeBuffer(std::max(bottomInfo.scratchSize, topInfo.scratchSize) + 256, RenderHeapType::DEFAULT,
                              RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    const uint32_t sceneIndex = setBuilder.addAccelerationStructure(0);
    const uint32_t resultIndex = setBuilder.addReadWriteStructuredBuffer(1);
    setBuilder.end();
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    auto set = setBuilder.create(device.get());
    ASSERT_NE(set, nullptr);
    constexpr uint32_t Width = 8;
    auto results = makeBuffer(Width * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto readback = makeBuffer(Width * 4, RenderHeapType::READBACK);
    // Just the top level is bound. Rays reach the triangle through its instance.
    set->setAccelerationStructure(sceneIndex, top.get());
    set->setBuffer(resultIndex, results.get());

    auto rayGen = shader(trace_rgen, sizeof(trace_rgen));
    auto miss = shader(trace_rmiss, sizeof(trace_rmiss));
    auto closestHit = shader(trace_rchit, sizeof(trace_rchit));
    // "main" is the entry point inside the shader, and "raygen" is the name exported to the
    // pipeline. The exported names keep three shaders with the same entry point apart.
    const RenderRaytracingPipelineLibrarySymbol rayGenSymbol{"main", RenderRaytracingPipelineLibrarySymbolType::RAYGEN,
                                                             "raygen", nullptr, 0};
    const RenderRaytracingPipelineLibrarySymbol missSymbol{"main", RenderRaytracingPipelineLibrarySymbolType::MISS,
                                                           "miss", nullptr, 0};
    const RenderRaytracingPipelineLibrarySymbol hitSymbol{
        "main", RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT, "closest", nullptr, 0};
    const RenderRaytracingPipelineLibrary libraries[] = {
        {rayGen.get(), &rayGenSymbol, 1}, {miss.get(), &missSymbol, 1}, {closestHit.get(), &hitSymbol, 1}};
    // Refers to the hit shader by its exported name "closest". The program is later looked up by
    // the group's name, "hitgroup", and not by the shader's.
    const RenderRaytracingPipelineHitGroup hitGroup{"hitgroup", "closest", nullptr, nullptr};
    RenderRaytracingPipelineDesc pipelineDesc;
    pipelineDesc.libraries = libraries;
    pipelineDesc.librariesCount = 3;
    pipelineDesc.hitGroups = &hitGroup;
    pipelineDesc.hitGroupsCount = 1;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.maxPayloadSize = 4;
    // A depth of one lets the ray generation shader trace, but not the hit or miss shaders in
    // turn.
    pipelineDesc.maxRecursionDepth = 1;
    auto pipeline = device->createRaytracingPipeline(pipelineDesc, nullptr);
    ASSERT_NE(pipeline, nullptr);
    const RenderPipelineProgram programs[] = {pipeline->getProgram("raygen"), pipeline->getProgram("miss"),
                                              pipeline->getProgram("hitgroup")};
    // Program indices follow the order of the libraries, with the hit group after the plain
    // shaders.
    EXPECT_EQ(programs[0].programIndex, 0u);
    EXPECT_EQ(programs[1].programIndex, 1u);
    EXPECT_EQ(programs[2].programIndex, 2u);
    RenderShaderBindingGroups groups;
    groups.rayGen = {&programs[0], 1};
    groups.miss = {&programs[1], 1};
    groups.hitGroup = {&programs[2], 1};
    RenderShaderBindingTableInfo tableInfo;
    // Needs the finished pipeline, because the table holds shader group handles that Vulkan
    // assigns at pipeline creation.
    device->setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr, 0);
    ASSERT_FALSE(tableInfo.tableBufferData.empty());
    // No callable program was given, so its region must be empty.
    EXPECT_EQ(tableInfo.groups.callable.size, 0u);
    auto table = uploadBuffer(tableInfo.tableBufferData.data(), tableInfo.tableBufferData.size(),
                              RenderBufferFlag::SHADER_BINDING_TABLE);

    run([&](RenderCommandList& l) {
        l.buildBottomLevelAS(bottom.get(), {scratch.get(), 0}, bottomInfo);
        // The top-level build reads the bottom level and reuses the same scratch memory from
        // offset 0. Without this barrier, the two builds could overlap.
        const RenderBufferBarrier built[] = {{bottomStorage.get(), RenderBufferAccess::READ},
                                             {scratch.get(), RenderBufferAccess::WRITE}};
        l.barriers(RenderBarrierStage::COMPUTE, built, 2, nullptr, 0);
        l.buildTopLevelAS(top.get(), {scratch.get(), 0}, {instances.get(), 0}, topInfo);
        // The trace must see a complete top level, and the results buffer must be ready for shader
        // writes.
        const RenderBufferBarrier ready[] = {{topStorage.get(), RenderBufferAccess::READ},
                                             {results.get(), RenderBufferAccess::WRITE}};
        l.barriers(RenderBarrierStage::COMPUTE, ready, 2, nullptr, 0);
        l.setPipeline(pipeline.get());
        l.setRaytracingPipelineLayout(layout.get());
        l.setRaytracingDescriptorSet(set.get(), 0);
        // One ray per result word: eight across, one down, one deep.
        l.traceRays(Width, 1, 1, {table.get(), 0}, tableInfo.groups);
        const RenderBufferBarrier toCopy{results.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        l.copyBuffer(readback.get(), results.get());
    });
    const auto bytes = readBuffer(readback.get(), Width * 4);
    uint32_t values[Width];
    std::memcpy(values, bytes.data(), sizeof(values));
    // Rays 0 to 3 are expected to report 2 and rays 4 to 7 to report 1, as half of 8 is 4.
    for (uint32_t i = 0; i < Width; i++) EXPECT_EQ(values[i], i < Width / 2 ? 2u : 1u) << "ray " << i;
}

}  // namespace prismo_test
