// The bytes of a pass's uniform and push-constant blocks for one present, written from the prepared plans.
#include <cmath>
#include <cstring>
#include <limits>

#include "renderer/postprocess/program.h"

namespace PRISMO::SlangFX {

namespace {

// Maps the unit-square quad the chain draws onto the whole target, column by column.
constexpr float QuadMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};

// The bytes a plan writes, by what it writes, so that no plan can write past its block.
std::uint32_t byteCount(UniformSemantic semantic) {
    // These counts must match what writePassUniforms copies: 16 floats for the matrix, four for a
    // size vector, and 4 bytes for each scalar.
    switch (semantic) {
        case UniformSemantic::MVP:
            return 64;
        case UniformSemantic::OutputSize:
        case UniformSemantic::FinalViewportSize:
        case UniformSemantic::OriginalSize:
        case UniformSemantic::SourceSize:
        case UniformSemantic::PassOutputSize:
        case UniformSemantic::UserTextureSize:
            return 16;
        default:
            return 4;
    }
}

struct SizeVector {
    float values[4];
};

// Gives width, height and their reciprocals: 320x240 becomes 320, 240, 0.003125 and about
// 0.004167. A zero extent counts as 1, so the division stays finite.
SizeVector sizeVector(Size2D size) {
    const float w = float(size.width == 0 ? 1 : size.width);
    const float h = float(size.height == 0 ? 1 : size.height);
    return {{w, h, 1.0f / w, 1.0f / h}};
}

SizeVector sizeAt(const std::vector<Size2D>& sizes, std::uint32_t index) {
    // An index without a size yields 1x1, whose reciprocals are also 1, rather than reading past
    // the vector.
    if (index >= sizes.size()) return {{1, 1, 1, 1}};
    return sizeVector(sizes[index]);
}

// Truncated toward zero and saturated, so that no value (a NaN or an unclamped override) is out of range.
template <typename Integer>
Integer truncated(double value) {
    // NaN has to be caught first: it fails both range tests below, and converting it to an integer
    // is undefined.
    if (std::isnan(value)) return 0;
    // For an unsigned target the minimum is 0, so -3 becomes 0; for a signed one -2.7 passes both
    // tests and truncates to -2.
    if (value <= double(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
    if (value >= double(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
    return Integer(value);
}

// Stores 4 bytes whatever the type, and every type other than Int and UInt is stored as a float.
// memcpy is used so that the destination needs no alignment.
void writeScalar(std::uint8_t* at, UniformType type, double value) {
    if (type == UniformType::Int) {
        const std::int32_t v = truncated<std::int32_t>(value);
        std::memcpy(at, &v, sizeof(v));
    } else if (type == UniformType::UInt) {
        const std::uint32_t v = truncated<std::uint32_t>(value);
        std::memcpy(at, &v, sizeof(v));
    } else {
        const float v = float(value);
        std::memcpy(at, &v, sizeof(v));
    }
}

// The value of a scalar semantic; false when there is none to write.
bool scalarValue(const UniformPlan& plan, const ProgramPass& pass, const FrameState& frame, double& value) {
    switch (plan.semantic) {
        case UniformSemantic::FrameCount: {
            // A modulus of 0 means no wrapping; with 60, frame 125 is written as 5.
            const std::uint32_t modulus = pass.settings.frameCountMod;
            value = modulus != 0 ? frame.frameCount % modulus : frame.frameCount;
            return true;
        }
        case UniformSemantic::FrameDirection:
        case UniformSemantic::TotalSubFrames:
        case UniformSemantic::CurrentSubFrame:
            value = 1;
            return true;
        case UniformSemantic::Rotation:
            value = 0;
            return true;
        case UniformSemantic::OriginalAspect: {
            // A zero extent counts as 1, as in sizeVector; 640x480 gives about 1.333.
            const double w = frame.originalSize.width == 0 ? 1 : frame.originalSize.width;
            const double h = frame.originalSize.height == 0 ? 1 : frame.originalSize.height;
            value = w / h;
            return true;
        }
        case UniformSemantic::OriginalFPS:
            value = frame.originalFps;
            return true;
        case UniformSemantic::FrameTimeDelta:
            value = frame.frameTimeDelta;
            return true;
        case UniformSemantic::Parameter:
            // With no value for the index the caller writes nothing, so the uniform keeps the zero
            // it was filled with.
            if (frame.parameterValues == nullptr || plan.index >= frame.parameterCount) return false;
            value = frame.parameterValues[plan.index];
            return true;
        default:
            return false;
    }
}

}  // namespace

// Builds both blocks from scratch for one pass. Each plan names a block, an offset and a meaning;
// passIndex selects which recorded sizes count as this pass's source and output.
void writePassUniforms(const ProgramPass& pass, std::uint32_t passIndex, const FrameState& frame,
                       std::vector<std::uint8_t>& uniformBytes, std::vector<std::uint8_t>& pushConstantBytes) {
    const CompiledSlangPass& compiled = pass.compiled;
    // Resized to the reflected size and zeroed, so members without a plan read as 0 and nothing
    // from an earlier call remains. An absent block gives an empty vector, which makes the bounds
    // test below skip its plans.
    uniformBytes.assign(compiled.uniformBlock.present ? compiled.uniformBlock.size : 0, 0);
    pushConstantBytes.assign(compiled.pushConstants.present ? compiled.pushConstants.size : 0, 0);

    const std::vector<Size2D>& outputs = frame.passOutputSizes;
    // Pass 0 reads the original picture; pass 2 reads the output of pass 1. When no size is
    // recorded, the original size stands in.
    const Size2D source =
        passIndex >= 1 && passIndex - 1 < outputs.size() ? outputs[passIndex - 1] : frame.originalSize;
    const Size2D output = passIndex < outputs.size() ? outputs[passIndex] : frame.finalViewportSize;

    for (const UniformPlan& plan : pass.uniforms) {
        std::vector<std::uint8_t>& bytes = plan.pushConstant ? pushConstantBytes : uniformBytes;
        // The sum is done in 64 bits so a large offset cannot wrap around and pass the test. In an
        // 80-byte block a size vector at offset 64 fits exactly; at 72 it would end at 88 and is
        // skipped.
        if (plan.semantic == UniformSemantic::None ||
            bytes.size() < std::uint64_t(plan.offset) + byteCount(plan.semantic)) {
            continue;
        }
        std::uint8_t* at = bytes.data() + plan.offset;
        SizeVector size{};
        switch (plan.semantic) {
            case UniformSemantic::MVP:
                // The matrix computes 2x - 1 and 2y - 1, taking the unit square's 0 to 1 onto clip
                // space's -1 to 1.
                std::memcpy(at, QuadMvp, sizeof(QuadMvp));
                continue;
            case UniformSemantic::OutputSize:
                size = sizeVector(output);
                break;
            case UniformSemantic::FinalViewportSize:
                size = sizeVector(frame.finalViewportSize);
                break;
            case UniformSemantic::OriginalSize:
                size = sizeVector(frame.originalSize);
                break;
            case UniformSemantic::SourceSize:
                size = sizeVector(source);
                break;
            case UniformSemantic::PassOutputSize:
                size = sizeAt(outputs, plan.index);
                break;
            case UniformSemantic::UserTextureSize:
                size = sizeAt(frame.textureSizes, plan.index);
                break;
            // Scalars write their own bytes and continue with the next plan; the size cases break
            // instead and share the copy after the switch.
            default: {
                double value = 0;
                if (scalarValue(plan, pass, frame, value)) writeScalar(at, plan.type, value);
                continue;
            }
        }
        std::memcpy(at, size.values, sizeof(size.values));
    }
}

}  // namespace PRISMO::SlangFX
