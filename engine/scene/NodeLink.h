// A node's link to another node that its walks follow besides its children: a clipping node's
// stencil, a node grid's target.
#pragma once
#include <cstdint>

namespace cc {

class Node;

// The link a node holds (retained) to a node that its walks (entering, leaving, the camera
// mask, visits) follow as well as its children. Children alone make a tree, and every walk of
// a tree is bounded by its size; a link can close a loop, and several links into one tree can
// make a walk's paths fan out without end. So:
// - a link may not be set to its own node or one of that node's ancestors (a loop at once);
// - a walk that comes back to a link whose walk of the same kind is under way has found a
//   loop the tree was rearranged into after the link was set: it does not go along again, and
//   the link is let go (not left) once its walks end, with one log line;
// - one walk, from the outermost link it follows, goes along at most
//   kStepsPerLink x (links alive) + kStepsBeyond links in all; what lies past is left out
//   (said once).
class NodeLink {
public:
    // The kinds of walk, counted apart: a script's handler may start one kind inside another.
    enum Walk : int { kEnter, kEnterDone, kExitStart, kExit, kCameraMask, kVisit, kWalkKinds };
    static constexpr int kStepsPerLink = 4, kStepsBeyond = 1024;

    // `what` names the link in the log ("stencil").
    explicit NodeLink(const char* what) : _what(what) { countLink(+1); }
    // Lets the target go after the node destructors under way (a chain of links ends in one loop).
    ~NodeLink();
    NodeLink(const NodeLink&) = delete;
    NodeLink& operator=(const NodeLink&) = delete;

    Node* get() const { return _target; }
    // Whether `target` may be `owner`'s link: not the owner nor one of its ancestors. A refusal
    // is logged and kept for the Lua row to raise (Node::takeTreeRefusal); `what` names the link.
    static bool allowed(const Node* owner, const Node* target, const char* what);
    // Holds `target` (retained) in place of the node held (released).
    void hold(Node* target);

    // One walk along the link, while it lives: follow() says whether to go along.
    class Step {
    public:
        Step(NodeLink& link, Walk kind);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        bool follow() const { return _follow; }

    private:
        NodeLink& _link;
        Walk _kind;
        bool _follow = false;
    };

private:
    static void countLink(int change);
    bool walkingNow() const;
    void letGoOfLoop();
    const char* _what;
    Node* _target = nullptr;
    uint16_t _walking[kWalkKinds] = {}; // the link's walks under way, by kind
    bool _loop = false;                 // a walk came back to the link: let it go when idle
};

} // namespace cc
