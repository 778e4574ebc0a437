// The GoogleTest main of the host's tests: every case of an executable runs in one process, so
// after each case the director lets its scenes go and starts over (a case that ends it or leaves
// a scene running would otherwise hand the next case a stopped or busy director).
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/scene/Director.h"

#include <gtest/gtest.h>

namespace {

class FreshDirectorPerCase : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        cc::Director* director = cc::Director::getInstance();
        director->end();
        director->mainLoop(0);
        director->reopen();
        cc::AutoreleasePool::getInstance()->clear();
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDirectorPerCase);
    return RUN_ALL_TESTS();
}
