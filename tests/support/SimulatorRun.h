// Runs the simulator's whole start-up in-process on a temporary project; a probe runs
// inside the first frame (or in each frame until it is done), then the director ends.
#pragma once
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "host/AppEvent.h"
#include "host/SimulatorWin.h"
#include "tests/support/TempDir.h"
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct SimulatorRun {
    int status = -1;
    std::vector<std::string> logLines;
    std::vector<std::string> appEvents; // data texts of "APP.EVENT"
    std::vector<std::string> spawned;   // argument vectors of new instances, joined by blanks

    bool logged(const std::string& needle) const {
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
};

// Runs the start-up, then `step` once per frame (with the frame's number from 0) until it
// answers true or `maxFrames` pass; then the director ends.
inline SimulatorRun runSimulatorFrames(const TempDir& project, const std::vector<std::string>& extraArgs,
                                       const std::function<bool(int, SimulatorWin*, cc::GLView*)>& step,
                                       int maxFrames = 3000) {
    SimulatorRun run;
    int obs = cc::addLogObserver([&](const std::string& l) { run.logLines.push_back(l); });
    std::vector<std::string> args{"simulator", "-workdir", project.path()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    SimulatorWin* sim = SimulatorWin::getInstance();
    sim->setSpawner([&](const std::vector<std::string>& argv) {
        std::string joined;
        for (size_t i = 1; i < argv.size(); ++i) joined += (i > 1 ? " " : "") + argv[i];
        run.spawned.push_back(joined);
        return true;
    });
    int frames = 0;
    bool done = false;
    cc::EventListenerCustom* appEvents = nullptr;
    cc::Director::getInstance()->getScheduler()->schedule(
        [&](float) {
            if (frames == 0) {
                appEvents = cc::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
                    "APP.EVENT", [&](cc::EventCustom* e) { run.appEvents.push_back(static_cast<AppEvent*>(e)->getDataText()); });
                appEvents->retain(); // removed below: it refers to this run
            }
            if (done || frames >= maxFrames) {
                cc::Director::getInstance()->end();
                return;
            }
            done = step(frames++, sim, cc::Director::getInstance()->getOpenGLView());
        },
        &run, 0, false, "probe");
    run.status = sim->startSimulator(args);
    cc::Director::getInstance()->getScheduler()->unscheduleAllForTarget(&run);
    if (appEvents) {
        cc::Director::getInstance()->getEventDispatcher()->removeEventListener(appEvents);
        appEvents->release();
    }
    cc::removeLogObserver(obs);
    // Closes the Lua state: what only Lua's own heap points to is released, not leaked.
    SimulatorWin::destroyInstance();
    return run;
}

inline SimulatorRun runSimulator(const TempDir& project, const std::vector<std::string>& extraArgs,
                                 const std::function<void(SimulatorWin*, cc::GLView*)>& onFirstFrame) {
    return runSimulatorFrames(project, extraArgs, [&](int, SimulatorWin* sim, cc::GLView* view) {
        onFirstFrame(sim, view);
        return true;
    });
}

} // namespace testsupport
