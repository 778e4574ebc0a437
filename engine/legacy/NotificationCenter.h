// The legacy notification center, reduced to its script observers: one script
// handler per notification name that the script engine runs when asked.
#pragma once
#include "engine/base/Ref.h"
#include <string>
#include <vector>

namespace cc {

class __NotificationCenter : public Ref {
public:
    static __NotificationCenter* getInstance();
    static void destroyInstance();

    // A second observer of the same target and name is ignored.
    void registerScriptObserver(Ref* target, int handler, const std::string& name);
    void unregisterScriptObserver(Ref* target, const std::string& name);
    // The handler of the first script observer of `name`, 0 when none.
    int getObserverHandlerByName(const std::string& name) const;

private:
    __NotificationCenter() = default;
    struct Observer {
        Ref* target;
        int handler;
        std::string name;
    };
    std::vector<Observer> _observers;
};

} // namespace cc
