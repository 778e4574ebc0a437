// Protected nodes: a second child list that a node keeps apart from its plain children.
#pragma once
#include "engine/scene/Node.h"

namespace cc {

// A node with a second child list, kept apart from getChildren, that enters, exits,
// cleans up and is visited with the node exactly like its children.
class ProtectedNode : public Node {
public:
    static ProtectedNode* create();
    ProtectedNode() { useVisitHooks(kTiersHook); }
    ~ProtectedNode() override;

    void addProtectedChild(Node* child);
    void addProtectedChild(Node* child, int localZOrder);
    void addProtectedChild(Node* child, int localZOrder, int tag);
    Node* getProtectedChildByTag(int tag) const;
    void removeProtectedChild(Node* child, bool cleanup = true);
    void removeProtectedChildByTag(int tag, bool cleanup = true);
    void removeAllProtectedChildren() { removeAllProtectedChildrenWithCleanup(true); }
    // A protected child that leaves its parent (removeFromParent) leaves the protected list.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllProtectedChildrenWithCleanup(bool cleanup);
    void reorderProtectedChild(Node* child, int localZOrder);
    void sortAllProtectedChildren();
    const ChildList& getProtectedChildren() const { return _protectedChildren; }
    // The protected and plain children stop inheriting this node's colour (opacity).
    void disableCascadeColor();
    void disableCascadeOpacity();

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void cleanup() override;
    // The protected children are the node's own parts: they take its camera mask (now, and
    // when added later), and so do their children.
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;

protected:
    // The protected children are the node's own parts (backgrounds, images, titles): each
    // tier of them is drawn under the plain children of the same tier, so what a script adds
    // shows on top of them. Order: protected < 0, plain < 0, the node, protected >= 0, plain >= 0.
    ChildTiers childTiers() const override;
    void passDisplayedOpacity() override;
    void passDisplayedColor() override;

private:
    ChildList _protectedChildren;
};

} // namespace cc
