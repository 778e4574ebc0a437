// The runtime interface's default bodies and the studio-scene runtime.
#include "runtime/RuntimeProtocol.h"
#include "engine/scene/Director.h"
#include "engine/base/Log.h"
#include "engine/studio/Studio.h"
#include "engine/studio/StudioFiles.h"
#include "engine/ui/UIWidget.h"
#include "host/ConfigJsonReader.h"
#include "engine/scene/Scene.h"

namespace {

// The shared body of RuntimeProtocol's unimplemented defaults: it logs the method's name and
// returns, so `reply` stays as the caller passed it and the call ends normally.
void notSupported(const char* operation) { cc::log("%s: NOT SUPPRT", operation); }

// Gives the node the visible size and lays its tree out for it.
void fitToView(cc::Node* node) {
    // The size comes first because the layout pass places the children by the size the node has at
    // that moment.
    node->setContentSize(cc::Director::getInstance()->getVisibleSize());
    cc::ui::Helper::doLayout(node);
}

// Shows the node in a scene of its own.
void showNode(cc::Node* node) {
    // replaceScene needs a running scene to take over from, while runWithScene starts the very
    // first one, so the choice depends on whether a scene is already running.
    cc::Director* director = cc::Director::getInstance();
    cc::Scene* scene = cc::Scene::create();
    scene->addChild(node);
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
}

const char* const kRule = "------------------------------------------------";

} // namespace

void RuntimeProtocol::startScript(const std::string&) { notSupported("RuntimeProtocol::startScript"); }
void RuntimeProtocol::onStartDebuger(const rapidjson::Document&, rapidjson::Document&) {
    notSupported("RuntimeProtocol::onStartDebuger");
}
// RuntimeCCSImpl does not override this one or onPrecompile, so these two requests are still
// logged as unsupported in the studio-scene runtime, while its onStartDebuger and onReload are
// silent.
void RuntimeProtocol::onClearCompile(const rapidjson::Document&, rapidjson::Document&) {
    notSupported("RuntimeProtocol::onClearCompile");
}
void RuntimeProtocol::onPrecompile(const rapidjson::Document&, rapidjson::Document&) {
    notSupported("RuntimeProtocol::onPrecompile");
}
void RuntimeProtocol::onReload(const rapidjson::Document&, rapidjson::Document&) {
    notSupported("RuntimeProtocol::onReload");
}

void RuntimeCCSImpl::startScript(const std::string& path) {
    const std::string file = path.empty() ? ConfigJsonReader::getInstance()->entryFile() : path;
    // The match is anywhere in the name and ".csd" is tried first, so "menu.csd.csb" goes to
    // loadCsdScene. A configured entry file with neither part loads nothing.
    if (file.find(".csd") != std::string::npos)
        loadCsdScene(file);
    else if (file.find(".csb") != std::string::npos)
        loadCsbScene(file);
}

// A file that gives no node returns before showNode, so the scene on screen stays as it was.
void RuntimeCCSImpl::loadCsbScene(const std::string& path) {
    cc::log("\n%s\n", kRule);
    cc::log("[WARNING]: using **SUITABLE** Studio generate csb file!!");
    cc::log("LOAD Studio FILE (.csb): %s", path.c_str());
    cc::log("\n%s\n", kRule);
    cc::CSLoader::getInstance();
    cc::Node* node = cc::CSLoader::createNode(path);
    if (!node) return;
    fitToView(node);
    showNode(node);
}

// The node tree and its timeline are built from the same path by two separate calls, and either
// can come back null. Without a timeline the node is still shown, only not animated; without a
// node nothing is shown.
void RuntimeCCSImpl::loadCsdScene(const std::string& path) {
    cc::log("%s", kRule);
    cc::log("LOAD Studio FILE (.csd): %s", path.c_str());
    cc::log("%s", kRule);
    cc::Node* node = cc::CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator(path);
    cc::studio::ActionTimeline* action =
        cc::studio::ActionTimelineCache::getInstance()->createActionWithFlatBuffersForSimulator(path);
    if (node && action) {
        // runAction ties the timeline to the node, and only then is it sent to frame 0 to play.
        node->runAction(action);
        action->gotoFrameAndPlay(0);
    }
    if (!node) return;
    fitToView(node);
    // A project whose root is a plain node or a skeleton is shown centred; a scene or a
    // layout keeps the place the file gives.
    const std::string rootType = cc::studio::readRootType(path);
    // With a visible size of 960 x 640 such a root is placed at (480, 320).
    if (rootType == "cc.Node" || rootType == "ccs.SkeletonNode") {
        const cc::Size visible = cc::Director::getInstance()->getVisibleSize();
        node->setPosition(visible.width / 2, visible.height / 2);
    }
    showNode(node);
}
