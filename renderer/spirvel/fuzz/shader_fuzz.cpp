// Any bytes as a SPIR-V module, parsed in place and specialised with a few raster keys (each folded with dead code
// removed, and only patched): neither may crash, read outside the module or hang, and a module the optimizer
// accepts must parse again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "renderer/spirvel/spirvel.h"

namespace {

// Spec ids 0 to 4 as the raster shaders number them: zero, all ones, and a key made of the module's own size.
std::vector<spirvel::SpecConstant> key(std::uint32_t value) {
    std::vector<spirvel::SpecConstant> constants;
    for (std::uint32_t id = 0; id < 5; ++id) constants.push_back({id, {value * (id + 1)}});
    return constants;
}

void check_output(const std::vector<std::uint8_t>& output) {
    if (output.size() % 4 != 0) std::abort();
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[output.size()]);
    std::memcpy(exact.get(), output.data(), output.size());
    spirvel::Shader reparsed;
    if (!reparsed.parse(exact.get(), output.size())) std::abort();  // the optimizer wrote a module it cannot read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser keeps pointers into the bytes: an exact copy lets ASan see any read past the module's end.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    if (size != 0) std::memcpy(exact.get(), data, size);
    spirvel::Shader shader;
    if (!shader.parse(exact.get(), size)) return 0;
    std::vector<std::uint8_t> output;
    for (std::uint32_t value : {0u, 0xFFFFFFFFu, static_cast<std::uint32_t>(size) * 0x9E3779B9u}) {
        const std::vector<spirvel::SpecConstant> constants = key(value);
        for (bool remove_dead_code : {true, false}) {
            if (spirvel::Optimizer::run(shader, constants.data(), static_cast<std::uint32_t>(constants.size()), output,
                                        spirvel::Options{remove_dead_code})) {
                check_output(output);
            }
        }
    }
    return 0;
}
