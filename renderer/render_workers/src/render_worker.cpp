/*
 * Creates the queue and fence from the device and the list from the queue. execute submits the
 * list with the fence, and wait blocks on that same fence.
 */
#include "renderer/render_workers/render_worker.h"

namespace PRISMO {

RenderWorker::RenderWorker(RenderDevice* device, const std::string& name, RenderCommandListType type)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(type);
    commandList = commandQueue->createCommandList(type);
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    commandFence.reset();
    // The list came from the queue, so it is released first.
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const RenderCommandList* lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

bool RenderWorker::wait() { return commandQueue->waitForCommandFence(commandFence.get()); }

}  // namespace PRISMO
