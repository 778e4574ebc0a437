// The renderer's command queue.
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"

#include <algorithm>

namespace cc {

Renderer::~Renderer() {
    for (CustomCommand* command : _queue)
        if (command->getOwner()) command->getOwner()->release();
}

void Renderer::addCommand(CustomCommand* command) {
    if (!command) return;
    if (command->getOwner()) command->getOwner()->retain();
    _queue.push_back(command);
}

void Renderer::render() {
    // Commands queued while the queue runs wait for the next pass; owners stay alive until
    // every command of this pass has run, so a command whose owner goes away meanwhile
    // is never freed under the queue.
    std::vector<CustomCommand*> pass;
    pass.swap(_queue);
    std::stable_sort(pass.begin(), pass.end(), [](const CustomCommand* a, const CustomCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    });
    for (CustomCommand* command : pass)
        if (command->func) command->func();
    for (CustomCommand* command : pass)
        if (command->getOwner()) command->getOwner()->release();
}

} // namespace cc
