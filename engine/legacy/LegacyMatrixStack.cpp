// The old matrix-stack functions as calls on the director's model-view stack.
#include "engine/legacy/LegacyMatrixStack.h"
#include "engine/scene/Director.h"
#include "engine/base/MatrixMath.h"

namespace cc {

// Every function here works on this one stack, with limits at both ends so that unbalanced calls
// are refused.
static constexpr MATRIX_STACK_TYPE kStack = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;

bool kmGLPushMatrix() {
    Director* director = Director::getInstance();
    // A push at depth 1023 still succeeds and makes 1024; the next one is refused.
    if (director->getMatrixStackDepth(kStack) >= kLegacyMatrixStackLimit) return false;
    director->pushMatrix(kStack);
    return true;
}

bool kmGLPopMatrix() {
    Director* director = Director::getInstance();
    // The last matrix stays, so there is still a top to multiply or load.
    if (director->getMatrixStackDepth(kStack) <= 1) return false;
    director->popMatrix(kStack);
    return true;
}

void kmGLTranslatef(float x, float y, float z) {
    Director::getInstance()->multiplyMatrix(kStack, matrix::createTranslation(Vec3(x, y, z)));
}

void kmGLLoadMatrix(const Mat4& matrix) { Director::getInstance()->loadMatrix(kStack, matrix); }

} // namespace cc
