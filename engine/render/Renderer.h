// The renderer's queue: commands queued during the scene visit and run in global Z order.
#pragma once
#include "engine/base/Ref.h"
#include <functional>
#include <vector>

namespace cc {

// A render step that runs a function when the renderer executes its queue. An owner,
// when set, is kept alive from queueing until the queue has run.
class CustomCommand {
public:
    void init(float globalZOrder) { _globalOrder = globalZOrder; }
    float getGlobalOrder() const { return _globalOrder; }
    void setOwner(Ref* owner) { _owner = owner; }
    Ref* getOwner() const { return _owner; }
    std::function<void()> func;

private:
    float _globalOrder = 0;
    Ref* _owner = nullptr;
};

// The engine's renderer: the scene visit queues commands, render() runs them in global
// Z order (queue order among equals) and empties the queue.
class Renderer {
public:
    virtual ~Renderer();
    void addCommand(CustomCommand* command);
    void render();
    size_t queuedCommands() const { return _queue.size(); }

private:
    std::vector<CustomCommand*> _queue;
};

} // namespace cc
