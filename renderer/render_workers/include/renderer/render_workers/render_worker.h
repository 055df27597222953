#pragma once
// A named unit of GPU submission: one queue of a kind, the one list recorded on it, and a fence. Executing the
// list and waiting for the GPU to finish it are its only operations.
#include <memory>
#include <string>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

struct RenderWorker {
    RenderWorker(RenderDevice* device, const std::string& name, RenderCommandListType type);
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    void execute();
    // False when the GPU did not finish in the back end's bounded wait or the device was lost.
    bool wait();

    RenderDevice* device;
    std::string name;
    std::unique_ptr<RenderCommandQueue> commandQueue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> commandFence;
};

// Begins the worker's list; on leaving the scope ends, executes and waits for it.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker) : worker_(worker) { worker_->commandList->begin(); }
    ~RenderWorkerExecution() {
        worker_->commandList->end();
        worker_->execute();
        worker_->wait();
    }
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;

private:
    RenderWorker* worker_;
};

}  // namespace PRISMO
