// Skeletons of the timeline runtime: bone nodes holding skins and child bones, and the
// skeleton node at a skeleton's root, which finds its bones by name and switches skins.
#pragma once
#include "engine/base/Map.h"
#include "engine/scene/Node.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/render/Renderer.h"
#include <map>
#include <string>

namespace cc::studio {

class SkeletonNode;

// A bone is a node: its children are placed in its space, so a child bone's and a
// skin's world transform follow every bone above them. Skins are ordinary nodes added
// as children; child bones are the bone nodes among the children.
class BoneNode : public Node {
public:
    static BoneNode* create();
    static BoneNode* create(int length);

    // Adds `skin` as a child and a skin of this bone; `display` shows it (hiding the
    // other skins when `hideOthers`), otherwise it is hidden. A node that has another
    // parent is refused.
    void addSkin(Node* skin, bool display);
    void addSkin(Node* skin, bool display, bool hideOthers);
    // Shows `skin` (or every skin named `skinName`); `hideOthers` hides the other skins.
    void displaySkin(Node* skin, bool hideOthers);
    void displaySkin(const std::string& skinName, bool hideOthers);
    // The skins still children of this bone, in the order they were added.
    Vector<Node*> getSkins() const;
    Vector<Node*> getVisibleSkins() const;
    // This bone's skins and those of every bone below it.
    Vector<Node*> getAllSubSkins() const;
    // The union of the visible skins' bounding boxes, in this bone's space (zero without any).
    Rect getVisibleSkinsRect() const;
    // The parent-space box around the visible skins of this bone and the bones below it.
    Rect getBoundingBox() const override;

    Vector<BoneNode*> getChildBones() const;
    // Every bone below this one, depth first.
    Vector<BoneNode*> getAllSubBones() const;
    // The outermost skeleton reached from this bone (itself included) through bone parents.
    SkeletonNode* getRootSkeletonNode() const;

    // The blend function is handed on to the sprite skins.
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc);

    // Debug drawing: when enabled the bone draws its rack in its own space, a flat diamond
    // in the debug colour along the X axis from the origin to the debug length, widest
    // (the debug width) at a quarter of the length. Skins and child bones draw over it.
    void draw(Renderer* renderer, const Mat4& transform) override;
    void setDebugDrawEnabled(bool enabled) { _debugDrawEnabled = enabled; }
    bool isDebugDrawEnabled() const { return _debugDrawEnabled; }
    void setDebugDrawLength(float length) { _debugDrawLength = length; }
    float getDebugDrawLength() const { return _debugDrawLength; }
    void setDebugDrawWidth(float width) { _debugDrawWidth = width; }
    float getDebugDrawWidth() const { return _debugDrawWidth; }
    void setDebugDrawColor(const Color4F& color) { _debugDrawColor = color; }
    const Color4F& getDebugDrawColor() const { return _debugDrawColor; }

    BoneNode();

private:
    V3F_C4B_T2F _rackVerts[4];
    TrianglesCommand _rackCommand;
    void collectSubBones(Vector<BoneNode*>& into) const;
    mutable Vector<Node*> _skins; // pruned of nodes that left the bone when read
    void pruneSkins() const;
    BlendFunc _blendFunc;
    bool _debugDrawEnabled = false;
    float _debugDrawLength = 50;
    float _debugDrawWidth = 20;
    Color4F _debugDrawColor;
};

// The root bone of a skeleton. Skin groups map bone names to skin names; switching to
// a group shows each named skin on its bone and hides the bone's other skins.
class SkeletonNode : public BoneNode {
public:
    static SkeletonNode* create();

    // The first bone below the skeleton with that name (depth first); null for none.
    BoneNode* getBoneNode(const std::string& name) const;
    // The bones below the skeleton by name (the first of a name wins).
    Map<std::string, BoneNode*> getAllSubBonesMap() const;

    void addSkinGroup(std::string groupName, std::map<std::string, std::string> boneSkinNameMap);
    // Switches to a group added before; an unknown group changes nothing (logged).
    void changeSkins(const std::string& skinGroupName);
    void changeSkins(const std::map<std::string, std::string>& boneSkinNameMap);

private:
    std::map<std::string, std::map<std::string, std::string>> _skinGroups;
};

} // namespace cc::studio
