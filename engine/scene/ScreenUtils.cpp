// Screen capture through a render command, and the child searches of cc.utils.
#include "engine/scene/ScreenUtils.h"

#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/render/GLState.h"
#include "engine/scene/GLView.h"
#include "engine/files/Image.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"

#include <GL/glew.h>
#include <cstring>
#include <limits>

namespace cc {
namespace utils {

namespace {

// Owns the render command of one capture; the renderer keeps it alive until it has run.
class CaptureRequest : public Ref {
public:
    CustomCommand command;
};

// Reads the current frame buffer (bottom-up rows) into a top-down RGBA image and saves it.
bool saveFrame(const std::string& path) {
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view) return false;
    // The drawn frame: the bound framebuffer stands for the window (or is the window's).
    const Size frame = view->getFramebufferSize();
    const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
    if (width <= 0 || height <= 0) return false;
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> pixels(row * height), flipped(row * height);
    {
        GL::PixelTransferScope packed(GL::PixelTransferScope::Direction::PACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    for (int y = 0; y < height; ++y) std::memcpy(&flipped[y * row], &pixels[(height - 1 - y) * row], row);
    Image* image = new Image();
    bool saved = image->initWithRawData(flipped.data(), static_cast<ssize_t>(flipped.size()), width, height, 8) &&
                 image->saveToFile(path, true);
    image->release();
    return saved;
}

} // namespace

void captureScreen(std::function<void(bool, const std::string&)> callback, const std::string& filename) {
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->isAbsolutePath(filename) ? filename : files->getWritablePath() + filename;
    auto* request = new CaptureRequest();
    request->command.setOwner(request);
    // Read after everything else of the frame is drawn.
    request->command.init(std::numeric_limits<float>::max());
    request->command.setUsesDepthOrStencil(false);  // it reads the colour only
    request->command.func = [request, callback = std::move(callback), path]() {
        Director* director = Director::getInstance();
        if (!director->isDrawingFrame()) {
            // A render a script asked for (a render texture read back) runs before the frame is
            // drawn: the capture waits for the frame it was asked for.
            director->getRenderer()->addCommand(&request->command);
            return;
        }
        bool saved = false;
        if (GL::hasContext())
            saved = saveFrame(path);
        else
            cc::log("captureScreen: no GL context, nothing captured into %s", path.c_str());
        if (callback) callback(saved, path);
    };
    Director::getInstance()->getRenderer()->addCommand(&request->command);
    request->release();  // the renderer holds it until the command has run
}

std::vector<Node*> findChildren(const Node& node, const std::string& name) {
    std::vector<Node*> found;
    node.enumerateChildren(name, [&found](Node* child) {
        if (child) found.push_back(child);
        return false;
    });
    return found;
}

Node* findChild(Node* node, const std::string& name) {
    if (!node) return nullptr;
    Node* found = nullptr;
    node->enumerateChildren(name, [&found](Node* child) {
        found = child;
        return true;
    });
    return found;
}

} // namespace utils
} // namespace cc
