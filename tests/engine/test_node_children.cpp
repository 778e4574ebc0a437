// A node's children: every walk over them after a child left its slot, the searches by tag
// and by name against a plain reading of the children in drawing order, and the list itself
// against a plain list through a mix of changes.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/running_scene.h"
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Data that counts how often its node heard of its parent's size.
struct SizeFollower : cc::NodeFeatureData {
    int heard = 0;
    void parentSizeChanged(cc::Node*) override { ++heard; }
};
const char kFollowerKey = 0;

int heard(cc::Node* node) { return static_cast<SizeFollower*>(node->getFeatureData(&kFollowerKey))->heard; }

class ChildrenWalks : public RunningScene {
protected:
    // A parent with five children c0..c4 (tags 0..4, each following the parent's size, c2
    // with a child of its own), in the running scene; c1 then leaves, its slot empty.
    void SetUp() override {
        RunningScene::SetUp();
        parent = add<cc::Node>();
        for (int i = 0; i < 5; ++i) {
            cc::Node* child = cc::Node::create();
            child->setFeatureData(&kFollowerKey, new SizeFollower());
            child->setFollowsParentSize(true);
            parent->addChild(child, 0, i);
            child->setName("c" + std::to_string(i));
            children.push_back(child);
        }
        children[2]->addChild(cc::Node::create(), 0, "below");
        children[1]->removeFromParent();
        left = {children[0], children[2], children[3], children[4]};
    }
    cc::Node* parent = nullptr;
    std::vector<cc::Node*> children; // c0..c4
    std::vector<cc::Node*> left;     // c0, c2, c3, c4
};

TEST_F(ChildrenWalks, EveryWalkPassesOverARemovedChildsSlot) {
    struct Walk {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Walk> walks = {
        {"resize (the children that follow the size)",
         [this] {
             parent->setContentSize(cc::Size(300, 100));
             for (cc::Node* child : left) EXPECT_EQ(heard(child), 2) << child->getName();
         }},
        {"visit",
         [this] {
             director->mainLoop(0);
             for (cc::Node* child : left) EXPECT_GE(child->getVisitCount(), 1u) << child->getName();
         }},
        {"sort",
         [this] {
             children[3]->_setLocalZOrder(-1);
             parent->sortAllChildren();
             EXPECT_EQ(parent->getChildren().front(), children[3]);
             EXPECT_EQ(parent->getChildren().at(1), children[0]);
         }},
        {"opacity cascade",
         [this] {
             parent->setCascadeOpacityEnabled(true);
             parent->setOpacity(51);
             for (cc::Node* child : left) EXPECT_EQ(child->getDisplayedOpacity(), 51) << child->getName();
         }},
        {"colour cascade",
         [this] {
             parent->setCascadeColorEnabled(true);
             parent->setColor(cc::Color3B(255, 0, 0));
             for (cc::Node* child : left) EXPECT_EQ(child->getDisplayedColor().g, 0) << child->getName();
         }},
        {"camera mask",
         [this] {
             parent->setCameraMask(4);
             for (cc::Node* child : left) EXPECT_EQ(child->getCameraMask(), 4) << child->getName();
         }},
        {"enumerate",
         [this] {
             int found = 0;
             parent->enumerateChildren("c.", [&](cc::Node*) { return ++found, false; });
             EXPECT_EQ(found, 4);
             found = 0;
             scene->enumerateChildren("//below", [&](cc::Node*) { return ++found, false; });
             EXPECT_EQ(found, 1);
         }},
        {"search and count",
         [this] {
             EXPECT_EQ(parent->getChildByTag(1), nullptr);
             EXPECT_EQ(parent->getChildByTag(3), children[3]);
             EXPECT_EQ(parent->getChildByName("c4"), children[4]);
             EXPECT_EQ(parent->getChildrenCount(), 4);
             EXPECT_EQ(parent->getChildren().at(1), children[2]);
             EXPECT_EQ(parent->getChildren().back(), children[4]);
         }},
        {"leave and clean up, enter again",
         [this] {
             parent->retain();
             parent->removeFromParent();
             for (cc::Node* child : left) EXPECT_FALSE(child->isRunning()) << child->getName();
             scene->addChild(parent);
             parent->release();
             for (cc::Node* child : left) EXPECT_TRUE(child->isRunning()) << child->getName();
         }},
        {"depths, moved under another node",
         [this] {
             cc::Node* holder = add<cc::Node>();
             parent->retain();
             parent->removeFromParent();
             holder->addChild(parent);
             parent->release();
             EXPECT_EQ(children[2]->getChildByName("below")->getDepth(), 4);
         }},
        {"event order",
         [this] {
             std::vector<std::string> order;
             for (cc::Node* child : left) {
                 auto* listener = cc::EventListenerCustom::create(
                     "ping", [&order, child](cc::EventCustom*) { order.push_back(child->getName()); });
                 director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, child);
             }
             director->getEventDispatcher()->dispatchCustomEvent("ping");
             EXPECT_EQ(order, (std::vector<std::string>{"c4", "c3", "c2", "c0"}));
         }},
        {"bounding box of the children",
         [this] {
             for (cc::Node* child : left) child->setContentSize(cc::Size(10, 10));
             children[4]->setPosition(40, 0);
             float right = 0;
             for (cc::Node* child : parent->getChildren()) right = std::max(right, child->getBoundingBox().getMaxX());
             EXPECT_FLOAT_EQ(right, 50);
         }},
        {"removing each child while walking them",
         [this] {
             int walked = 0;
             for (cc::Node* child : parent->getChildren()) {
                 ++walked;
                 parent->removeChild(child);
             }
             EXPECT_EQ(walked, 4);
             EXPECT_EQ(parent->getChildrenCount(), 0);
         }},
        {"removing a later sibling while walking them",
         [this] {
             std::vector<cc::Node*> walked;
             for (cc::Node* child : parent->getChildren()) {
                 walked.push_back(child);
                 if (child == children[2]) children[3]->removeFromParent();
             }
             EXPECT_EQ(walked, (std::vector<cc::Node*>{children[0], children[2], children[4]}));
         }},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        TearDown();
        children.clear();
        SetUp();
        walk.run();
    }
}

TEST_F(RunningScene, AWidgetLayoutPlacesItsChildrenAfterOneLeft) {
    auto* layout = add<cc::ui::Layout>();
    layout->setContentSize(cc::Size(100, 300));
    layout->setLayoutType(cc::ui::Layout::Type::VERTICAL);
    std::vector<cc::ui::Widget*> items;
    for (int i = 0; i < 4; ++i) {
        auto* item = cc::ui::Widget::create();
        item->setContentSize(cc::Size(10, 20));
        layout->addChild(item);
        items.push_back(item);
    }
    items[1]->removeFromParent();
    layout->forceDoLayout();
    // Top down: 300 - 20, then the next one below it.
    EXPECT_FLOAT_EQ(items[0]->getBoundingBox().getMaxY(), 300);
    EXPECT_FLOAT_EQ(items[2]->getBoundingBox().getMaxY(), 280);
    EXPECT_FLOAT_EQ(items[3]->getBoundingBox().getMaxY(), 260);
}

// The same sequence of numbers below n on every run, from a seed.
struct Scatter {
    unsigned seed;
    unsigned operator()(unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    }
};

// The searches answer the first child in drawing order with the tag (name), whatever the list
// went through: additions in any z order, removals, new tags, names and z orders. Checked
// against a reading of the children, for lists short and long (the long ones answer from the
// index).
TEST(NodeChildrenSearch, FindsTheFirstInDrawingOrderThroughEveryChange) {
    for (int most : {8, 40, 300}) {
        SCOPED_TRACE(most);
        auto* parent = cc::Node::create();
        parent->retain();
        Scatter next{12345};
        std::vector<cc::Node*> pool;
        for (int i = 0; i < most; ++i) {
            pool.push_back(cc::Node::create());
            pool.back()->retain();
        }
        for (int step = 0; step < 3000; ++step) {
            cc::Node* node = pool[next(static_cast<unsigned>(most))];
            switch (next(7)) {
            case 0:
            case 1:
                if (!node->getParent()) parent->addChild(node, static_cast<int>(next(4)), static_cast<int>(next(6)));
                break;
            case 2:
                node->removeFromParent();
                break;
            case 3:
                node->setTag(static_cast<int>(next(6)));
                break;
            case 4:
                node->setName("n" + std::to_string(next(6)));
                break;
            case 5:
                node->setLocalZOrder(static_cast<int>(next(4)));
                break;
            default:
                parent->removeChildByTag(static_cast<int>(next(6)));
                break;
            }
            // The searches first (the list as the change left it), then the reading.
            cc::Node* byTag[6];
            cc::Node* byName[6];
            for (int k = 0; k < 6; ++k) {
                byTag[k] = parent->getChildByTag(k);
                byName[k] = parent->getChildByName("n" + std::to_string(k));
            }
            for (int k = 0; k < 6; ++k) {
                cc::Node* firstTag = nullptr;
                cc::Node* firstName = nullptr;
                for (cc::Node* child : parent->getChildren()) {
                    if (!firstTag && child->getTag() == k) firstTag = child;
                    if (!firstName && child->getName() == "n" + std::to_string(k)) firstName = child;
                }
                ASSERT_EQ(byTag[k], firstTag) << "step " << step << " tag " << k;
                ASSERT_EQ(byName[k], firstName) << "step " << step << " name " << k;
            }
        }
        parent->removeAllChildren();
        parent->release();
        for (cc::Node* node : pool) node->release();
    }
}

// One kind of key among many (names, tags): how a node takes key k, how a parent finds its
// first child with it, whether a node has it, and how a parent removes that child (none: the
// steps leave removal by key out).
struct ManyKeys {
    std::function<void(cc::Node*, unsigned)> give;
    std::function<cc::Node*(cc::Node*, unsigned)> find;
    std::function<bool(const cc::Node*, unsigned)> has;
    std::function<void(cc::Node*, unsigned)> removeFirst;
};

// 400 nodes, each with one of 300 keys, added, removed, given new keys (and removed by key)
// in a scattered order from `seed`: after every step the search answers what a reading of the
// children answers, and at the end it does for every key.
void searchesThroughChanges(const ManyKeys& keys, unsigned seed) {
    constexpr unsigned kNodes = 400, kKeys = 300;
    auto* parent = cc::Node::create();
    parent->retain();
    Scatter next{seed};
    auto firstByReading = [&](unsigned k) -> cc::Node* {
        for (cc::Node* child : parent->getChildren())
            if (keys.has(child, k)) return child;
        return nullptr;
    };
    std::vector<cc::Node*> pool;
    for (unsigned i = 0; i < kNodes; ++i) {
        pool.push_back(cc::Node::create());
        pool.back()->retain();
        keys.give(pool.back(), next(kKeys));
    }
    const unsigned kinds = keys.removeFirst ? 5 : 4;
    for (int step = 0; step < 4000; ++step) {
        cc::Node* node = pool[next(kNodes)];
        switch (next(kinds)) {
        case 0:
        case 1:
            if (!node->getParent()) parent->addChild(node);
            break;
        case 2:
            node->removeFromParent();
            break;
        case 3:
            if (kinds == 5) {
                keys.removeFirst(parent, next(kKeys));
                break;
            }
            [[fallthrough]];
        default:
            keys.give(node, next(kKeys));
            break;
        }
        const unsigned k = next(kKeys);
        cc::Node* found = keys.find(parent, k); // before the reading
        ASSERT_EQ(found, firstByReading(k)) << "step " << step << " key " << k;
    }
    for (unsigned k = 0; k < kKeys; ++k) ASSERT_EQ(keys.find(parent, k), firstByReading(k)) << "key " << k;
    parent->removeAllChildren();
    parent->release();
    for (cc::Node* node : pool) node->release();
}

// The same through many names, short and past what the name index keeps in its own slots
// (those it reads from the child), so that names leave and come back among many others.
TEST(NodeChildrenSearch, FindsByNameAmongManyNamesThroughEveryChange) {
    for (const char* prefix : {"n", "a name longer than the index keeps "}) {
        SCOPED_TRACE(prefix);
        auto nameOf = [prefix](unsigned k) { return std::string(prefix) + std::to_string(k); };
        searchesThroughChanges({[&](cc::Node* node, unsigned k) { node->setName(nameOf(k)); },
                                [&](cc::Node* parent, unsigned k) { return parent->getChildByName(nameOf(k)); },
                                [&](const cc::Node* node, unsigned k) { return node->getName() == nameOf(k); },
                                nullptr},
                               777);
    }
}

// The same by tag through many tags, removing by tag too: numbers in a row, numbers that
// share their low bits (multiples of a large power of two), and the extremes with the default
// tag, so that tags leave and come back among many others in one table.
TEST(NodeChildrenSearch, FindsByTagAmongManyTagsThroughEveryChange) {
    struct Case {
        const char* what;
        std::function<int(unsigned)> tagOf;
    };
    const Case cases[] = {
        {"in a row", [](unsigned k) { return static_cast<int>(k); }},
        {"low bits shared", [](unsigned k) { return static_cast<int>(k << 16); }},
        {"extremes", [](unsigned k) {
             const int ends[] = {cc::Node::INVALID_TAG, INT_MIN, INT_MAX, 0};
             return k < 4 ? ends[k] : -static_cast<int>(k) * 7919;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        searchesThroughChanges({[&](cc::Node* node, unsigned k) { node->setTag(c.tagOf(k)); },
                                [&](cc::Node* parent, unsigned k) { return parent->getChildByTag(c.tagOf(k)); },
                                [&](const cc::Node* node, unsigned k) { return node->getTag() == c.tagOf(k); },
                                [&](cc::Node* parent, unsigned k) { parent->removeChildByTag(c.tagOf(k)); }},
                               4242);
    }
}

} // namespace

// The children against a plain list in drawing order (stable by z order, then arrival) through
// a mix of changes: children added (each a new node, so that one often takes the memory of a
// child that left, whose emptied slot may still point at it), removed by themselves, by the
// parent, by tag, moved by z order, and asked to remove what the list does not hold (a part of
// the protected node, a child of another node), with many changes between the readings so
// that emptied slots pile up. At the end the parent goes with its emptied slots, letting go of
// each child it holds once.
TEST(NodeChildren, AgreesWithAPlainListThroughAMixOfChanges) {
    struct Kept {
        cc::Node* node;
        int z, tag;
    };
    for (unsigned most : {6u, 70u, 700u}) {
        SCOPED_TRACE(most);
        Scatter next{most * 7919u};
        auto* parent = cc::ProtectedNode::create();
        parent->retain();
        // One node kept alive here goes from the parts to the children and back.
        cc::Node* part = cc::Node::create();
        part->retain();
        parent->addProtectedChild(part, 0);
        bool partIsPart = true;
        auto* stranger = cc::Node::create();
        stranger->retain();
        stranger->addChild(cc::Node::create());
        // Held by their parents alone from here on: a child that leaves is gone at once.
        auto letPoolGo = [] { cc::AutoreleasePool::getInstance()->clear(); };
        letPoolGo();
        std::vector<Kept> model;
        // A child goes after every one of its z order or lower.
        auto place = [&](const Kept& kept) {
            auto at = model.begin();
            while (at != model.end() && at->z <= kept.z) ++at;
            model.insert(at, kept);
        };
        auto find = [&](cc::Node* node) {
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i].node == node) return i;
            return model.size();
        };
        auto agrees = [&](int step) {
            ASSERT_EQ(parent->getChildrenCount(), static_cast<ssize_t>(model.size())) << "step " << step;
            size_t i = 0;
            for (cc::Node* child : parent->getChildren()) {
                ASSERT_LT(i, model.size()) << "step " << step;
                ASSERT_EQ(child, model[i].node) << "step " << step << " place " << i;
                ASSERT_EQ(child->getParent(), parent);
                ++i;
            }
            ASSERT_EQ(i, model.size()) << "step " << step;
            ASSERT_EQ(parent->getProtectedChildren().size(), partIsPart ? 1 : 0);
            if (partIsPart) {
                ASSERT_EQ(parent->getProtectedChildren().at(0), part);
            }
        };
        for (int step = 0; step < 6000; ++step) {
            const unsigned kind = next(9);
            if (kind <= 2 && model.size() < most) {
                Kept kept{cc::Node::create(), static_cast<int>(next(4)), static_cast<int>(next(8))};
                parent->addChild(kept.node, kept.z, kept.tag);
                letPoolGo();
                place(kept);
            } else if (kind <= 4 && !model.empty()) {
                const size_t i = next(static_cast<unsigned>(model.size()));
                cc::Node* child = model[i].node;
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                if (kind == 3)
                    child->removeFromParent();
                else
                    parent->removeChild(child);
            } else if (kind == 5) {
                const int tag = static_cast<int>(next(8));
                size_t i = 0;
                while (i < model.size() && model[i].tag != tag) ++i;
                if (i < model.size()) model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                parent->removeChildByTag(tag);
            } else if (kind == 6 && !model.empty()) {
                Kept kept = model[next(static_cast<unsigned>(model.size()))];
                const int z = static_cast<int>(next(4));
                kept.node->setLocalZOrder(z);
                if (z != kept.z) {
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(find(kept.node)));
                    kept.z = z;
                    place(kept);
                }
            } else if (kind == 7) {
                const unsigned what = next(3);
                if (!part->getParent()) { // it left the children
                    parent->addProtectedChild(part, 0);
                    partIsPart = true;
                } else if (partIsPart && what == 2) {
                    parent->removeProtectedChild(part);
                    Kept kept{part, static_cast<int>(next(4)), static_cast<int>(next(8))};
                    parent->addChild(part, kept.z, kept.tag);
                    place(kept);
                    partIsPart = false;
                } else {
                    // The plain node's removal, which holds no parts (the protected node's
                    // own removeChild would take the part out of its list of parts).
                    parent->cc::Node::removeChild(partIsPart && what == 0 ? part : stranger->getChildren().at(0));
                    ASSERT_EQ(part->getParent(), parent);
                    ASSERT_EQ(stranger->getChildrenCount(), 1);
                }
            } else {
                const int tag = static_cast<int>(next(8));
                cc::Node* first = nullptr;
                for (const Kept& kept : model)
                    if (kept.tag == tag) {
                        first = kept.node;
                        break;
                    }
                ASSERT_EQ(parent->getChildByTag(tag), first) << "step " << step;
            }
            ASSERT_EQ(parent->getChildrenCount(), static_cast<ssize_t>(model.size())) << "step " << step;
            if (step % 97 == 0) agrees(step);
        }
        // Emptied slots left behind (no reading since the removals) as the parent goes: the
        // children it still holds, one kept alive here, lose their parent.
        for (int k = 0; k < 5 && !model.empty(); ++k) {
            model.back().node->removeFromParent();
            model.pop_back();
        }
        for (size_t k = 0; k + 1 < model.size(); k += 2) {
            model[k].node->removeFromParent();
            model[k].node = nullptr;
        }
        cc::Node* survivor = nullptr;
        for (const Kept& kept : model)
            if (kept.node && kept.node != part) survivor = kept.node;
        if (survivor) survivor->retain();
        parent->release();
        if (survivor) {
            EXPECT_EQ(survivor->getParent(), nullptr);
            EXPECT_EQ(survivor->getReferenceCount(), 1u);
            survivor->release();
        }
        stranger->release();
        part->release();
    }
}
