// Action lists: the action manager reads the input (JSON or its binary form) against a small
// tree of widgets (action tags 1, 2 and 101, names "a", "b" and "title", as the
// documentation's example names), then plays each action a few steps.
#include "FuzzSupport.h"

#include "engine/studio/ActionObjects.h"
#include "engine/ui/UIWidget.h"

namespace {
cc::Node* g_root = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    g_root = cc::Node::create();
    g_root->retain();
    const char* names[] = {"a", "b", "title"};
    const int tags[] = {1, 2, 101};
    cc::Node* parent = g_root;
    for (int i = 0; i < 3; ++i) {
        cc::ui::Widget* widget = cc::ui::Widget::create();
        widget->setActionTag(tags[i]);
        widget->setName(names[i]);
        parent->addChild(widget);
        parent = widget;
    }
    fuzzsupport::endInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cc::studio;
    fuzzsupport::writeScratch("input.json", data, size);
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    if (manager->initWithFile("input.json", g_root)) {
        // Rows reach the actions by name; each plays a few steps.
        for (const char* name : {"show", "wobble", "a", "b"}) {
            if (ActionObject* action = manager->getActionByName("input.json", name)) {
                action->updateToFrameByTime(0);
                for (int step = 0; step < 4; ++step) action->simulationActionUpdate(0.25f);
                action->stop();
            }
        }
    }
    manager->releaseActions();
    fuzzsupport::endInput();
    return 0;
}
