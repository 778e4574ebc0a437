// Bone and skeleton nodes: skins, bone walks and skin groups.
#include "engine/base/Map.h"
#include "engine/studio/SkeletonNode.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include <algorithm>
#include <cmath>

namespace cc::studio {

// Builds skeletons out of nodes: a bone keeps a list of those children that are its skins, and
// finds its child bones by type among its children. Queries and skin switches go through getSkins,
// which first drops skins that have left the bone, so the list may be stale between calls. Walks
// over the bones below feed the name lookups of the skeleton node, whose skin groups end in
// displaySkin on each named bone. Drawing concerns only the debug shape and reuses one command and
// vertex array per bone.
BoneNode::BoneNode() : _debugDrawColor(1, 1, 1, 1) { _rackCommand.setOwner(this); }

void BoneNode::draw(Renderer* renderer, const Mat4& transform) {
    if (!_debugDrawEnabled || !renderer) return;
    const Color4B shown = displayedColorOf(this);
    auto channel = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    // For example, a debug alpha of 1 with a displayed alpha of 128 gives about 0.502, and a full
    // red channel is then stored as 128.
    const float alpha = _debugDrawColor.a * shown.a / 255.0f;
    // Straight colour times the node's displayed colour, premultiplied for the blend.
    const Color4B color(channel(_debugDrawColor.r * shown.r / 255.0f * alpha),
                        channel(_debugDrawColor.g * shown.g / 255.0f * alpha),
                        channel(_debugDrawColor.b * shown.b / 255.0f * alpha), channel(alpha));
    const float length = _debugDrawLength, half = _debugDrawWidth / 2;
    // Origin, upper corner, tip, lower corner. Length 50 and width 20 give (0, 0), (12.5, 10),
    // (50, 0) and (12.5, -10).
    const Vec2 corners[4] = {Vec2(0, 0), Vec2(length / 4, half), Vec2(length, 0), Vec2(length / 4, -half)};
    for (int i = 0; i < 4; ++i) {
        _rackVerts[i].vertices = Vec3(corners[i].x, corners[i].y, 0);
        _rackVerts[i].colors = color;
        _rackVerts[i].texCoords = Tex2F();
    }
    // Both triangles share the edge from origin to tip. The indices are static and the vertices
    // and command are members, so what the renderer is handed outlives this call.
    static const unsigned short indices[6] = {0, 1, 2, 0, 2, 3};
    Triangles tris{_rackVerts, indices, 4, 6};
    _rackCommand.init(getGlobalZOrder(), nullptr, drawStateOf(this, GLProgramCache::POSITION_COLOR), BlendFunc(), tris,
                      transform);
    renderer->addCommand(&_rackCommand);
}

BoneNode* BoneNode::create() { return making::created<BoneNode>(); }

BoneNode* BoneNode::create(int length) {
    BoneNode* bone = create();
    bone->setDebugDrawLength(static_cast<float>(length));
    return bone;
}

void BoneNode::pruneSkins() const {
    // Runs backwards because an erase shifts only the later entries, which are already checked.
    for (ssize_t i = _skins.size() - 1; i >= 0; --i)
        if (_skins.at(i)->getParent() != this) _skins.erase(i);
}

void BoneNode::addSkin(Node* skin, bool display) { addSkin(skin, display, false); }

void BoneNode::addSkin(Node* skin, bool display, bool hideOthers) {
    if (!skin) return;
    pruneSkins();
    // A skin already listed is not added twice; the call then only changes what is shown.
    if (!_skins.contains(skin)) {
        if (skin->getParent() != this) addChild(skin);
        if (skin->getParent() != this) return; // refused: it belongs elsewhere
        _skins.pushBack(skin);
        // Later changes reach the skin through setBlendFunc, but the blend function already set
        // must be handed over here.
        if (auto* sprite = dynamic_cast<Sprite*>(skin)) sprite->setBlendFunc(_blendFunc);
    }
    if (display)
        displaySkin(skin, hideOthers);
    else
        skin->setVisible(false);
}

void BoneNode::displaySkin(Node* skin, bool hideOthers) {
    // The loop runs over a copy of the list, so changes to the bone's skins cannot disturb it. If
    // `skin` is not among them, nothing is shown, and `hideOthers` hides them all.
    for (Node* s : getSkins()) {
        if (s == skin)
            s->setVisible(true);
        else if (hideOthers)
            s->setVisible(false);
    }
}

void BoneNode::displaySkin(const std::string& skinName, bool hideOthers) {
    for (Node* s : getSkins()) {
        if (s->getName() == skinName)
            s->setVisible(true);
        else if (hideOthers)
            s->setVisible(false);
    }
}

Vector<Node*> BoneNode::getSkins() const {
    pruneSkins();
    return _skins;
}

Vector<Node*> BoneNode::getVisibleSkins() const {
    Vector<Node*> visible;
    for (Node* s : getSkins())
        if (s->isVisible()) visible.pushBack(s);
    return visible;
}

Vector<Node*> BoneNode::getAllSubSkins() const {
    Vector<Node*> skins = getSkins();
    for (BoneNode* bone : getAllSubBones()) skins.pushBack(bone->getSkins());
    return skins;
}

Rect BoneNode::getVisibleSkinsRect() const {
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (Node* s : getVisibleSkins()) {
        const Rect box = s->getBoundingBox();
        // The first box sets the limits. Starting from the zeros would pull in the origin: a lone
        // skin spanning x 10 to 30 would yield 0 to 30.
        if (!any) {
            minX = box.getMinX(), minY = box.getMinY(), maxX = box.getMaxX(), maxY = box.getMaxY();
            any = true;
            continue;
        }
        minX = std::min(minX, box.getMinX());
        minY = std::min(minY, box.getMinY());
        maxX = std::max(maxX, box.getMaxX());
        maxY = std::max(maxY, box.getMaxY());
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// The visible skins and what the visible bones below show, in the parent's space; a bone
// showing nothing has its content box.
Rect BoneNode::getBoundingBox() const {
    bool any = false;
    Rect box;
    auto add = [&](const Rect& r) {
        box = any ? box.unionWithRect(r) : r;
        any = true;
    };
    // Without visible skins the rect is all zeros and would stretch the union to the origin, hence
    // the check.
    if (!getVisibleSkins().empty()) add(getVisibleSkinsRect());
    // A child bone's box is already in this bone's space, so it joins the skins' boxes before
    // boxInParent converts the whole. A hidden bone leaves out everything below it.
    for (BoneNode* bone : getChildBones())
        if (bone->isVisible()) add(bone->getBoundingBox());
    return any ? boxInParent(box) : Node::getBoundingBox();
}

Vector<BoneNode*> BoneNode::getChildBones() const {
    Vector<BoneNode*> bones;
    for (Node* child : getChildren())
        if (auto* bone = dynamic_cast<BoneNode*>(child)) bones.pushBack(bone);
    return bones;
}

void BoneNode::collectSubBones(Vector<BoneNode*>& into) const {
    for (BoneNode* bone : getChildBones()) {
        // Each bone goes in ahead of its own subtree: children A and B, with A1 under A, give A,
        // A1, B. Bones below a child that is not a bone are not reached.
        into.pushBack(bone);
        bone->collectSubBones(into);
    }
}

Vector<BoneNode*> BoneNode::getAllSubBones() const {
    Vector<BoneNode*> bones;
    collectSubBones(bones);
    return bones;
}

SkeletonNode* BoneNode::getRootSkeletonNode() const {
    SkeletonNode* root = nullptr;
    // The walk ends at the first parent that is not a bone. It goes on past a skeleton, so with
    // nested skeletons the outer one overwrites the inner.
    for (Node* n = const_cast<BoneNode*>(this); auto* bone = dynamic_cast<BoneNode*>(n); n = n->getParent())
        if (auto* skeleton = dynamic_cast<SkeletonNode*>(bone)) root = skeleton;
    return root;
}

void BoneNode::setBlendFunc(const BlendFunc& blendFunc) {
    _blendFunc = blendFunc;
    for (Node* s : getSkins())
        if (auto* sprite = dynamic_cast<Sprite*>(s)) sprite->setBlendFunc(blendFunc);
}

// ---- SkeletonNode ----------------------------------------------------------------

SkeletonNode* SkeletonNode::create() { return making::created<SkeletonNode>(); }

BoneNode* SkeletonNode::getBoneNode(const std::string& name) const {
    for (BoneNode* bone : getAllSubBones())
        if (bone->getName() == name) return bone;
    return nullptr;
}

Map<std::string, BoneNode*> SkeletonNode::getAllSubBonesMap() const {
    Map<std::string, BoneNode*> bones;
    // Keeping the first bone of a name makes the map agree with getBoneNode, which returns the
    // first match of the same walk.
    for (BoneNode* bone : getAllSubBones())
        if (!bones.at(bone->getName())) bones.insert(bone->getName(), bone);
    return bones;
}

void SkeletonNode::addSkinGroup(std::string groupName, std::map<std::string, std::string> boneSkinNameMap) {
    _skinGroups[std::move(groupName)] = std::move(boneSkinNameMap);
}

void SkeletonNode::changeSkins(const std::string& skinGroupName) {
    auto it = _skinGroups.find(skinGroupName);
    if (it == _skinGroups.end()) {
        log("SkeletonNode: no skin group '%s'", skinGroupName.c_str());
        return;
    }
    changeSkins(std::map<std::string, std::string>(it->second)); // a copy: a skin's handler may add groups
}

void SkeletonNode::changeSkins(const std::map<std::string, std::string>& boneSkinNameMap) {
    // Bones the map does not name keep their skins, and names without a bone are skipped.
    for (const auto& [boneName, skinName] : boneSkinNameMap)
        if (BoneNode* bone = getBoneNode(boneName)) bone->displaySkin(skinName, true);
}

} // namespace cc::studio
