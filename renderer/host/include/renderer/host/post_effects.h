#pragma once
// What the flat entry points need of post-processing and of the border canvas; those subsystems implement it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/postprocess/post_process_types.h"

namespace PRISMO {

class PostProcessing {
public:
    virtual ~PostProcessing() = default;
    virtual void setSearchDirectory(const std::string& folder) = 0;
    virtual std::string getSearchDirectory() = 0;
    virtual std::vector<PostProcessPresetEntry> listPresets() = 0;
    virtual bool setPreset(const std::string& name, std::string& error) = 0;
    virtual std::string getActivePreset() = 0;
    virtual std::vector<PostProcessParameterInfo> getParameters() = 0;
    virtual bool setParameter(const std::string& name, float value) = 0;
    virtual void resetParameters() = 0;
};

class BorderCanvas {
public:
    virtual ~BorderCanvas() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() = 0;
    // `byteCount` is the length of the caller's buffer; a canvas larger than it is refused.
    virtual bool setCanvas(const uint8_t* rgba, size_t byteCount, uint32_t width, uint32_t height,
                           uint32_t innerWidth) = 0;
    // True: post-processing covers the picture and the borders.
    virtual void setShaderScope(bool pictureAndBorders) = 0;
    virtual bool getShaderScope() = 0;
    virtual void setLinearFiltering(bool linear) = 0;
};

}  // namespace PRISMO
