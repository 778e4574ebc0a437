// A test fixture with a running scene owned by the director for the test's length.
#pragma once
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>

class RunningScene : public ::testing::Test {
protected:
    void SetUp() override {
        director = cc::Director::getInstance();
        scene = cc::Scene::create();
        director->runWithScene(scene);
        director->mainLoop(0);
    }
    void TearDown() override {
        director->end();
        director->mainLoop(0);
        director->reopen();
        director->getScheduler()->setTimeScale(1);
    }
    // Adds a new node of class T to the scene.
    template <class T = cc::Node>
    T* add() {
        T* node = T::create();
        scene->addChild(node);
        return node;
    }
    cc::Director* director = nullptr;
    cc::Scene* scene = nullptr;
};
