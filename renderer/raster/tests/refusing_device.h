#pragma once
// A device that forwards everything to a real one but refuses the graphics pipelines a predicate picks, either by
// returning none or by throwing, as a driver that cannot build them would.
#include <atomic>
#include <functional>
#include <stdexcept>

#include "renderer/interface/forwarding_device.h"

namespace prismo_test {

class RefusingDevice : public PRISMO::ForwardingDevice {
public:
    using Predicate = std::function<bool(const PRISMO::RenderGraphicsPipelineDesc&)>;
    RefusingDevice(PRISMO::RenderDevice* real, Predicate refuse, bool throws)
        : ForwardingDevice(real), refuse(std::move(refuse)), throws(throws) {}

    std::unique_ptr<PRISMO::RenderPipeline> createGraphicsPipeline(
        const PRISMO::RenderGraphicsPipelineDesc& desc) override {
        if (!refuse(desc)) return inner->createGraphicsPipeline(desc);
        ++refused;
        if (throws) throw std::runtime_error("refused by the test device");
        return nullptr;
    }

    std::atomic<int> refused{0};

private:
    Predicate refuse;
    bool throws;
};

}  // namespace prismo_test
