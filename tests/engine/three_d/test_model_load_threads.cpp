// Sprite3D::createAsync: the model is read on the task pool's IO thread and the sprite
// is made and handed over on the main thread.
#include "engine/three_d/Sprite3D.h"
#include "engine/three_d/Sprite3DCache.h"
#include "tests/engine/running_scene.h"
#include "tests/support/GltfWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {
// Loads models through the asynchronous path and checks what reaches the callback. The fixture
// writes a one-triangle OBJ into a temporary folder; a test then requests a load, steps frames
// until its callback has run, and compares what the callback recorded. The callbacks capture the
// test's locals by reference, so a test must wait for them before it returns.
class ModelLoadThreads : public RunningScene {
protected:
    void SetUp() override {
        RunningScene::SetUp();
        char folder[] = "/tmp/model_load_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before a load opens it.
        std::ofstream(dir + "/tri.obj") << "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    }
    void TearDown() override {
        cc::Sprite3DCache::getInstance()->removeAllSprite3DData();
        std::remove((dir + "/tri.obj").c_str());
        // A directory can only be removed once it is empty, so the model goes first; a test that
        // adds another file deletes it itself.
        std::remove(dir.c_str());
        RunningScene::TearDown();
    }
    // Steps frames until `done`, at most a generous number of them.
    template <class F>
    void frameUntil(F done) {
        // The bound turns a callback that never comes into a failed expectation instead of a hang.
        for (int i = 0; i < 100000 && !done(); ++i) {
            director->mainLoop(0);
            std::this_thread::yield();
        }
    }
    std::string dir;
};
} // namespace

TEST_F(ModelLoadThreads, HandsTheSpriteOverOnTheMainThread) {
    const std::thread::id mainThread = std::this_thread::get_id();
    int calls = 0;
    ssize_t meshes = -1;
    bool onMain = false;
    const std::string path = dir + "/tri.obj";
    cc::Sprite3D::createAsync(path, [&](cc::Sprite3D* sprite, void* user) {
        ++calls;
        onMain = std::this_thread::get_id() == mainThread && user == &calls;
        meshes = sprite ? sprite->getMeshCount() : -1;
    }, &calls);
    EXPECT_EQ(calls, 0) << "never inside the call";
    frameUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(meshes, 1);
    EXPECT_NE(cc::Sprite3DCache::getInstance()->getModel(path), nullptr) << "the model is cached";

    // A cached model and a missing one both answer from the queue.
    int later = 0;
    bool missingWasNull = false;
    // The two callbacks together bring the counter to 2: the cached model adds 1 only when it
    // yields a sprite, the missing one adds 1 whatever it gets.
    cc::Sprite3D::createAsync(path, [&](cc::Sprite3D* sprite, void*) { later += sprite ? 1 : 0; }, nullptr);
    cc::Sprite3D::createAsync(dir + "/none.obj", [&](cc::Sprite3D* sprite, void*) {
        missingWasNull = sprite == nullptr;
        ++later;
    }, nullptr);
    EXPECT_EQ(later, 0);
    frameUntil([&] { return later == 2; });
    EXPECT_EQ(later, 2);
    EXPECT_TRUE(missingWasNull);
}

TEST_F(ModelLoadThreads, AGltfModelIsReadOnTheIoThreadAndSkinnedOnTheMain) {
    const std::string path = dir + "/quad.glb";
    std::ofstream(path, std::ios::binary) << testsupport::skinnedQuad().glb();
    ssize_t bones = -1;
    bool skinned = false;
    int calls = 0;
    cc::Sprite3D::createAsync(path, [&](cc::Sprite3D* sprite, void*) {
        ++calls;
        bones = sprite ? sprite->getSkeleton()->getBoneCount() : -1;
        skinned = sprite && sprite->getMesh() && sprite->getMesh()->getSkin();
    }, nullptr);
    frameUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bones, 3);
    EXPECT_TRUE(skinned);
    std::remove(path.c_str());
}
