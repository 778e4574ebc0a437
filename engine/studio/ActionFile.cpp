// Reads action lists of our "actions" format into the action manager: named actions, each
// with the key frames of its widgets.
#include "engine/studio/ActionObjects.h"
#include "engine/files/DocumentNumbers.h"
#include "engine/ui/UIWidget.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

namespace cc::studio {

namespace {

// Both values go to document.load in initWithFile, which returns false at once when the load is
// refused, before anything held by the manager is touched.
constexpr const char* kFormat = "actions";
constexpr int kVersion = 1;
// A count equal to a limit still passes; only a larger one is refused. The messages in
// initWithFile spell these numbers out as text, so a changed limit needs its message changed too.
constexpr size_t kMaxActions = 1024;
constexpr size_t kMaxNodes = 1024;        // widgets of one action
constexpr size_t kMaxFrames = 200000;     // key frames of the whole list
constexpr size_t kMaxEasingParameters = 64;
constexpr int kMaxFrameIndex = 1000000;

using doc::Value;

float number(const Value& v, float fallback) { return doc::boundedFloat(v, fallback); }
float number(const Value& object, const char* key, float fallback) { return number(object[key], fallback); }

int integer(const Value& object, const char* key, int fallback, int low, int high) {
    return doc::boundedInt(object[key], fallback, low, high);
}

std::string at(const std::string& place, size_t index) { return doc::itemPlace(place, index); }

// The frame of a kind with its value; null for an unknown kind.
ActionFrame* makeFrame(const Value& entry) {
    // Kinds are compared exactly, so "Move" is as unknown as a misspelt word. The null returned
    // for it makes initWithFile refuse the whole list, not just this frame.
    const std::string kind = entry.getString("kind");
    if (kind == "move") {
        auto* frame = ActionMoveFrame::create();
        frame->setPosition(Vec2(number(entry, "x", 0), number(entry, "y", 0)));
        return frame;
    }
    if (kind == "scale") {
        auto* frame = ActionScaleFrame::create();
        // Each axis falls back on its own: an entry with only scaleX 2 gives 2 across and the
        // neutral 1 down.
        frame->setScaleX(number(entry, "scaleX", 1));
        frame->setScaleY(number(entry, "scaleY", 1));
        return frame;
    }
    if (kind == "rotation") {
        auto* frame = ActionRotationFrame::create();
        frame->setRotation(number(entry, "rotation", 0));
        return frame;
    }
    if (kind == "tint") {
        auto* frame = ActionTintFrame::create();
        const Value color = entry["color"];
        // The casts to uint8_t rely on the 0 to 255 bounds given here, since 256 would wrap round
        // to 0.
        frame->setColor(Color3B(static_cast<uint8_t>(integer(color, "r", 255, 0, 255)),
                                static_cast<uint8_t>(integer(color, "g", 255, 0, 255)),
                                static_cast<uint8_t>(integer(color, "b", 255, 0, 255))));
        return frame;
    }
    if (kind == "fade") {
        auto* frame = ActionFadeFrame::create();
        frame->setOpacity(integer(entry, "opacity", 255, 0, 255));
        return frame;
    }
    return nullptr;
}

} // namespace

// Searches depth first from `root`, which is itself a candidate, and binds the first match. When
// nothing matches, setNode is not called, so an earlier binding stays as it was.
bool ActionNode::bindNode(Node* root) {
    if (!root) return false;
    // A std::function rather than a plain lambda, because the body calls itself by name. The tag
    // pass accepts only ui::Widget nodes, while the name pass accepts a node of whatever type.
    std::function<Node*(Node*, bool)> find = [&](Node* node, bool byTag) -> Node* {
        if (byTag) {
            if (auto* widget = dynamic_cast<ui::Widget*>(node); widget && widget->getActionTag() == _actionTag)
                return node;
        } else if (node->getName() == _widgetName) {
            return node;
        }
        for (Node* child : node->getChildren())
            if (Node* found = find(child, byTag)) return found;
        return nullptr;
    };
    // Tag 0 means no tag was given. The tag pass covers the whole tree before the name is tried:
    // with tag 7 and name "ok", a widget tagged 7 wins even if a node named "ok" comes earlier.
    Node* found = _actionTag != 0 ? find(root, true) : nullptr;
    if (!found && !_widgetName.empty()) found = find(root, false);
    if (found) setNode(found);
    return found != nullptr;
}

// Builds and checks the complete list in local objects first and changes _actions only after the
// last check. A false return therefore leaves the actions already held under `jsonName` in place
// and not stopped. With a null `root` the widgets are not looked up, so the nodes stay unbound.
bool ActionManagerEx::initWithFile(const std::string& jsonName, Node* root) {
    doc::Document document("ActionManagerEx");
    if (!document.load(jsonName, kFormat, kVersion)) return false;
    const Value actions = document.root()["actions"];
    if (!actions.isArray()) return document.fail("actions", "no list of actions"), false;
    if (actions.size() > kMaxActions) return document.fail("actions", "more than 1024 actions"), false;
    Vector<ActionObject*> objects;
    std::set<std::string> names;
    // Runs on across the widgets of all actions, as kMaxFrames limits the whole list.
    size_t frameCount = 0;
    for (size_t i = 0; i < actions.size(); ++i) {
        const Value entry = actions[i];
        const std::string place = at("actions", i);
        ActionObject* object = ActionObject::create();
        const std::string name = entry.getString("name");
        // insert reports false in `second` for a name already seen, so a duplicate is refused like
        // an empty name. Only names within this list are compared.
        if (name.empty() || !names.insert(name).second)
            return document.fail(place + ".name", "an action needs a name of its own"), false;
        object->setName(name.c_str());
        object->setLoop(entry.getBool("loop", false));
        // Must be set before the frames are read, because their times are computed from it. The
        // clamp keeps it above zero, so frames with different indices do not all fall on time 0.
        object->setUnitTime(std::clamp(number(entry, "unitTime", 0.1f), 0.001f, 60.0f));
        const Value nodes = entry["nodes"];
        if (nodes.size() > kMaxNodes) return document.fail(place + ".nodes", "more than 1024 widgets"), false;
        // A "nodes" value that is not an array skips the loop and leaves an action without
        // widgets.
        for (size_t n = 0; nodes.isArray() && n < nodes.size(); ++n) {
            const Value nodeEntry = nodes[n];
            const std::string nodePlace = at(place + ".nodes", n);
            ActionNode* node = ActionNode::create();
            node->setActionTag(integer(nodeEntry, "actionTag", 0, INT32_MIN / 2, INT32_MAX / 2));
            node->setWidgetName(nodeEntry.getString("widget"));
            if (node->getActionTag() == 0 && node->getWidgetName().empty())
                return document.fail(nodePlace, "names no widget (action tag or widget name)"), false;
            if (root && !node->bindNode(root))
                return document.fail(nodePlace, "no such widget below the root"), false;
            const Value frames = nodeEntry["frames"];
            // Added before the frames are created, so an excess is refused early: 150000 frames in
            // one widget and 60000 in the next make 210000, and the second widget fails.
            frameCount += frames.isArray() ? frames.size() : 0;
            if (frameCount > kMaxFrames) return document.fail(nodePlace + ".frames", "more than 200000 frames"), false;
            for (size_t f = 0; frames.isArray() && f < frames.size(); ++f) {
                const Value frameEntry = frames[f];
                ActionFrame* frame = makeFrame(frameEntry);
                if (!frame)
                    return document.fail(at(nodePlace + ".frames", f) + ".kind",
                                         "unknown frame kind '" + frameEntry.getString("kind") + "'"), false;
                frame->setFrameIndex(integer(frameEntry, "index", 0, 0, kMaxFrameIndex));
                // Index 5 with a unit time of 0.1 gives 0.5.
                frame->setFrameTime(frame->getFrameIndex() * object->getUnitTime());
                frame->setEasingType(doc::tweenType(frameEntry["easing"], tweenfunc::Linear));
                const Value parameters = frameEntry["easingParameters"];
                if (parameters.size() > kMaxEasingParameters)
                    return document.fail(at(nodePlace + ".frames", f) + ".easingParameters", "more than 64 numbers"),
                           false;
                std::vector<float> values;
                // Entries that are not numbers are dropped and later ones move up: 1, "x", 3
                // becomes 1, 3.
                for (size_t p = 0; parameters.isArray() && p < parameters.size(); ++p)
                    if (parameters[p].isNumber()) values.push_back(number(parameters[p], 0));
                frame->setEasingParameter(std::move(values));
                node->addFrame(frame);
            }
            object->addActionNode(node);
        }
        objects.pushBack(object);
    }
    // The file's actions replace what the name held.
    auto old = _actions.find(jsonName);
    if (old != _actions.end()) {
        // The old list is moved out and its entry erased before stop is called, so the loop walks
        // a local list and does not depend on _actions staying unchanged.
        Vector<ActionObject*> replaced = std::move(old->second);
        _actions.erase(old);
        for (ActionObject* object : replaced) object->stop();
    }
    _unreadable.erase(jsonName);
    // Comes after the erase, so the new objects are not added to the old list.
    for (ActionObject* object : objects) addActionObject(jsonName, object);
    return true;
}

} // namespace cc::studio
