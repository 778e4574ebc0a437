// The atlas order of a sprite batch: its sprites in drawing order (children of negative z
// order before their parent), each sprite's atlas index its place, through adds in any z
// order, removals, reorders and children of children; sprites placed by hand after them.
#include "engine/nodes/Sprites.h"
#include "engine/tilemaps/TileMaps.h"
#include "tests/engine/running_scene.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

cc::Texture2D* makeTexture() {
    std::vector<unsigned char> pixels(4 * 4 * 4, 255);
    auto* texture = cc::Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, 4,
                          4, cc::Size(4, 4));
    return texture;
}

cc::Sprite* named(cc::Texture2D* texture, const std::string& name) {
    cc::Sprite* sprite = cc::Sprite::createWithTexture(texture);
    sprite->setName(name);
    return sprite;
}

// The batch's sprites as drawn: worked out from the tree itself, apart from the batch's books.
void drawnOrder(cc::Node* node, cc::SpriteBatchNode* batch, std::vector<cc::Sprite*>* out) {
    const auto& children = node->getChildren();
    ssize_t i = 0;
    auto member = [batch](cc::Node* n) {
        auto* s = dynamic_cast<cc::Sprite*>(n);
        return s && s->getBatchNode() == batch ? s : nullptr;
    };
    for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i)
        if (cc::Sprite* s = member(children.at(i))) drawnOrder(s, batch, out);
    if (node != batch) out->push_back(static_cast<cc::Sprite*>(node));
    for (; i < children.size(); ++i)
        if (cc::Sprite* s = member(children.at(i))) drawnOrder(s, batch, out);
}

std::string namesOf(const std::vector<cc::Sprite*>& sprites) {
    std::string out;
    for (cc::Sprite* s : sprites) out += (out.empty() ? "" : " ") + s->getName();
    return out;
}

// Every sprite's atlas index is its place among the descendants.
void expectIndicesArePlaces(cc::SpriteBatchNode* batch) {
    const std::vector<cc::Sprite*> descendants = batch->getDescendants();
    for (size_t i = 0; i < descendants.size(); ++i)
        EXPECT_EQ(descendants[i]->getAtlasIndex(), static_cast<ssize_t>(i)) << descendants[i]->getName();
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), static_cast<ssize_t>(descendants.size()));
}

using SpriteBatchOrder = RunningScene;

TEST_F(SpriteBatchOrder, AddsRemovalsReordersAndChildrenOfChildrenKeepTheDrawingOrder) {
    cc::Texture2D* texture = makeTexture();
    auto* batch = cc::SpriteBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    std::map<std::string, cc::Sprite*> s;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        s[name] = named(texture, name);
        s[name]->retain();
    }
    cc::Sprite* other = named(makeTexture(), "x");
    struct Step {
        const char* what;
        std::function<void()> apply;
        const char* order;
    };
    const Step steps[] = {
        {"adds in mixed z orders",
         [&] {
             batch->addChild(s["a"], 0);
             batch->addChild(s["b"], 0);
             batch->addChild(s["c"], -1);
             batch->addChild(s["d"], 5);
             batch->addChild(s["e"], 0);
         },
         "c a b e d"},
        {"a removal", [&] { batch->removeChild(s["b"], true); }, "c a e d"},
        {"a z order raised", [&] { s["a"]->setLocalZOrder(7); }, "c e d a"},
        {"one more of z 0", [&] { batch->addChild(s["f"], 0); }, "c e f d a"},
        {"reordered to its own z order: last of its equals", [&] { batch->reorderChild(s["e"], 0); }, "c f e d a"},
        {"children of a child, one before it",
         [&] {
             s["d"]->addChild(s["g"], -1);
             s["d"]->addChild(s["h"], 2);
         },
         "c f e g d h a"},
        {"a grandchild's z order lowered", [&] { s["h"]->setLocalZOrder(-2); }, "c f e h g d a"},
        {"a grandchild reordered by its parent", [&] { s["d"]->reorderChild(s["h"], 3); }, "c f e g d h a"},
        {"a sprite of another texture under a child stays out", [&] { s["g"]->addChild(other, 0); }, "c f e g d h a"},
        {"a child leaves with its children", [&] { batch->removeChild(s["d"], true); }, "c f e a"},
        {"and comes back with them", [&] { batch->addChild(s["d"], -3); }, "g d h c f e a"},
        {"a grandchild removed by its parent", [&] { s["d"]->removeChild(s["g"], true); }, "d h c f e a"},
        {"reordered in a batch", [&] {
             s["c"]->_setLocalZOrder(9);
             batch->reorderBatch(true);
         },
         "d h f e a c"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(namesOf(batch->getDescendants()), step.order);
        std::vector<cc::Sprite*> drawn;
        batch->sortAllChildren();
        drawnOrder(batch, batch, &drawn);
        EXPECT_EQ(namesOf(drawn), step.order);
        expectIndicesArePlaces(batch);
    }
    EXPECT_EQ(other->getBatchNode(), nullptr);
    EXPECT_EQ(s["b"]->getBatchNode(), nullptr);
    EXPECT_EQ(s["g"]->getBatchNode(), nullptr);
    EXPECT_EQ(s["b"]->getAtlasIndex(), -1);
    for (auto& entry : s) entry.second->release();
}

// Many random steps, each checked against the order worked out from the tree: the atlas's
// bookkeeping (its quick paths, the order made again) never gives a wrong index.
TEST_F(SpriteBatchOrder, RandomTreeChangesAlwaysReadBackInDrawingOrder) {
    cc::Texture2D* texture = makeTexture();
    auto* batch = cc::SpriteBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    std::mt19937 random(7);
    std::vector<cc::Sprite*> sprites;
    for (int i = 0; i < 60; ++i) {
        sprites.push_back(named(texture, std::to_string(i)));
        sprites.back()->retain();
    }
    auto pick = [&]() { return sprites[random() % sprites.size()]; };
    for (int step = 0; step < 600; ++step) {
        cc::Sprite* sprite = pick();
        const int z = static_cast<int>(random() % 7) - 3;
        switch (random() % 6) {
        case 0:
        case 1: {  // add under the batch or under one of its sprites
            if (sprite->getParent()) break;
            cc::Sprite* parent = pick();
            if (random() % 2 && parent != sprite && parent->getBatchNode() == batch)
                parent->addChild(sprite, z);
            else
                batch->addChild(sprite, z);
            break;
        }
        case 2:
            if (sprite->getParent()) sprite->removeFromParent();
            break;
        case 3:
            if (sprite->getParent()) sprite->setLocalZOrder(z);
            break;
        case 4:
            if (sprite->getParent()) sprite->getParent()->reorderChild(sprite, sprite->getLocalZOrder());
            break;
        case 5:
            break;  // a read with nothing changed
        }
        if (random() % 3 == 0) continue;  // several changes before a read
        std::vector<cc::Sprite*> drawn;
        drawnOrder(batch, batch, &drawn);
        ASSERT_EQ(namesOf(batch->getDescendants()), namesOf(drawn)) << "step " << step;
        // Some reads ask one sprite first, without the whole list.
        if (!drawn.empty()) {
            const size_t i = random() % drawn.size();
            ASSERT_EQ(drawn[i]->getAtlasIndex(), static_cast<ssize_t>(i)) << "step " << step;
        }
        expectIndicesArePlaces(batch);
    }
    for (cc::Sprite* sprite : sprites) sprite->release();
}

// Sprites placed by hand keep the places they were given (after the children), whatever is
// inserted or taken out around them: checked against a plain list.
TEST_F(SpriteBatchOrder, SpritesPlacedByHandKeepTheirPlaces) {
    cc::Texture2D* texture = makeTexture();
    auto* batch = cc::SpriteBatchNode::createWithTexture(texture);
    std::mt19937 random(11);
    std::vector<cc::Sprite*> sprites, model;
    for (int i = 0; i < 200; ++i) {
        sprites.push_back(named(texture, std::to_string(i)));
        sprites.back()->retain();
    }
    for (int step = 0; step < 2000; ++step) {
        cc::Sprite* sprite = sprites[random() % sprites.size()];
        auto at = std::find(model.begin(), model.end(), sprite);
        switch (random() % 4) {
        case 0:
        case 1: {
            const ssize_t index = static_cast<ssize_t>(random() % (model.size() + 3)) - 1;
            if (at != model.end()) model.erase(at);
            const size_t place = static_cast<size_t>(std::max<ssize_t>(0, std::min<ssize_t>(index, model.size())));
            model.insert(model.begin() + static_cast<long>(place), sprite);
            batch->insertQuadFromSprite(sprite, index);
            break;
        }
        case 2:
            if (at == model.end()) model.push_back(sprite);
            batch->appendChild(sprite);
            break;
        case 3:
            if (at != model.end()) model.erase(at);
            batch->removeSpriteFromAtlas(sprite);
            break;
        }
        ASSERT_EQ(sprite->getAtlasIndex(), sprite->getBatchNode() ? std::find(model.begin(), model.end(), sprite) - model.begin() : -1)
            << "step " << step;
        if (step % 50 == 0) {
            ASSERT_EQ(namesOf(batch->getDescendants()), namesOf(model)) << "step " << step;
            expectIndicesArePlaces(batch);
        }
    }
    // A sprite the batch does not hold leaves it as it goes; a sprite given to another batch
    // (or none) leaves this one's atlas.
    batch->removeAllChildrenWithCleanup(true);
    auto* loose = new cc::Sprite();  // held by the test alone
    loose->initWithTexture(texture);
    loose->setName("loose");
    batch->appendChild(sprites[0]);
    batch->appendChild(loose);
    batch->appendChild(sprites[1]);
    EXPECT_EQ(namesOf(batch->getDescendants()), "0 loose 1");
    loose->release();
    EXPECT_EQ(namesOf(batch->getDescendants()), "0 1");
    sprites[0]->setBatchNode(nullptr);
    EXPECT_EQ(namesOf(batch->getDescendants()), "1");
    EXPECT_EQ(sprites[1]->getAtlasIndex(), 0);
    auto* second = cc::SpriteBatchNode::createWithTexture(texture);
    second->appendChild(sprites[1]);
    EXPECT_EQ(batch->getDescendants().size(), 0u);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_EQ(namesOf(second->getDescendants()), "1");
    // An index set by hand reads back until the order changes.
    second->appendChild(sprites[2]);
    sprites[2]->setAtlasIndex(9);
    EXPECT_EQ(sprites[2]->getAtlasIndex(), 9);
    second->insertQuadFromSprite(sprites[3], 0);
    EXPECT_EQ(sprites[2]->getAtlasIndex(), 2);
    // A sprite told its batch joins that batch's atlas (one of another texture is refused),
    // and is in no batch once the batch is gone.
    auto* third = new cc::SpriteBatchNode();
    third->initWithTexture(texture);
    sprites[4]->setBatchNode(third);
    EXPECT_EQ(namesOf(third->getDescendants()), "4");
    cc::Sprite* stranger = named(makeTexture(), "stranger");
    stranger->setBatchNode(third);
    EXPECT_EQ(stranger->getBatchNode(), nullptr);
    third->release();
    EXPECT_EQ(sprites[4]->getBatchNode(), nullptr);
    EXPECT_EQ(sprites[4]->getAtlasIndex(), -1);
    for (cc::Sprite* sprite : sprites) sprite->release();
}

// A tile layer's sprites, asked for in any order, stand in the atlas in the order of their
// cells; one removed from its parent takes its tile along.
TEST_F(SpriteBatchOrder, TileSpritesStandInTheOrderOfTheirCells) {
    std::string data;
    for (int i = 0; i < 16; ++i) data += std::string(data.empty() ? "" : ",") + "1";
    const std::string xml =
        "<map orientation=\"orthogonal\" width=\"4\" height=\"4\" tilewidth=\"8\" tileheight=\"8\">"
        "<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"><image source=\"none.png\" width=\"16\" "
        "height=\"16\"/></tileset><layer name=\"l\" width=\"4\" height=\"4\"><data encoding=\"csv\">" +
        data + "</data></layer></map>";
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(xml, "");
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("l");
    ASSERT_NE(layer, nullptr);
    const int asked[] = {9, 2, 15, 0, 7, 3};
    for (int cell : asked) ASSERT_NE(layer->getTileAt(cc::Vec2(cell % 4, cell / 4)), nullptr);
    std::string cells;
    for (cc::Sprite* sprite : layer->getDescendants()) cells += std::to_string(sprite->getLocalZOrder()) + " ";
    EXPECT_EQ(cells, "0 2 3 7 9 15 ");
    expectIndicesArePlaces(layer);
    layer->getTileAt(cc::Vec2(3, 1))->removeFromParent();
    EXPECT_EQ(layer->getTileGIDAt(cc::Vec2(3, 1)), 0u);
    EXPECT_EQ(layer->getTileSpriteCount(), 5u);
    layer->setTileGID(0, cc::Vec2(1, 2));
    EXPECT_EQ(layer->getTileSpriteCount(), 4u);
    cells.clear();
    for (cc::Sprite* sprite : layer->getDescendants()) cells += std::to_string(sprite->getLocalZOrder()) + " ";
    EXPECT_EQ(cells, "0 2 3 15 ");
    expectIndicesArePlaces(layer);
}

} // namespace
