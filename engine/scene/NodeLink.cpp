// Links a node's walks follow besides its children, kept from looping and from fanning out.
#include "engine/scene/NodeLink.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"
#include <atomic>
#include <string>

namespace cc {

namespace {
// Links alive (nodes may be made on other threads), and, on this thread, the link walks under
// way and the links the outermost of them has gone along so far.
std::atomic<int> s_links{0};
thread_local int s_stepNesting = 0;
thread_local long long s_stepsTaken = 0;
} // namespace

void NodeLink::countLink(int change) { s_links += change; }

NodeLink::~NodeLink() {
    countLink(-1);
    Node::releaseAfterDestruction(_target);
}

bool NodeLink::allowed(const Node* owner, const Node* target, const char* what) {
    for (const Node* node = owner; node; node = node->getParent())
        if (node == target) {
            Node::refuseTreeChange(std::string("a ") + what + " was not set: it is " +
                                   (node == owner ? "the node itself" : "an ancestor of the node") +
                                   ", which every walk of the node would go round without end");
            return false;
        }
    return true;
}

void NodeLink::hold(Node* target) {
    if (target) target->retain();
    if (_target) {
        // A script run by a walk along the link (an enter handler) may change it: the walk is
        // still inside the old target, which goes at the end of the frame then.
        if (walkingNow()) _target->autorelease();
        else _target->release();
    }
    _target = target;
    _loop = false;
}

bool NodeLink::walkingNow() const {
    for (uint16_t walks : _walking)
        if (walks) return true;
    return false;
}

void NodeLink::letGoOfLoop() {
    _loop = false;
    Node* target = _target;
    _target = nullptr;
    cc::log("Node: a %s leads back to its own node (the tree changed after it was set); it is let go", _what);
    // Walks outside this one may still be inside the target: it goes at the end of the frame.
    if (target) target->autorelease(); // the pool takes over the link's reference
}

NodeLink::Step::Step(NodeLink& link, Walk kind) : _link(link), _kind(kind) {
    if (s_stepNesting++ == 0) s_stepsTaken = 0;
    if (!_link._target) return;
    if (_link._walking[kind] > 0) {
        _link._loop = true;
        return;
    }
    const long long allowance = static_cast<long long>(kStepsPerLink) * s_links.load() + kStepsBeyond;
    if (++s_stepsTaken > allowance) {
        static bool said = false;
        if (!said) {
            said = true;
            cc::log("Node: a walk went along more than %lld stencils and grid targets (stencils shared by clipping "
                    "nodes in shared stencils?); the rest is left out",
                    allowance);
        }
        return;
    }
    ++_link._walking[kind];
    _follow = true;
}

NodeLink::Step::~Step() {
    --s_stepNesting;
    if (!_follow) return;
    --_link._walking[_kind];
    if (_link._loop && !_link.walkingNow()) _link.letGoOfLoop();
}

} // namespace cc
