// Reading the studio's own files (node trees, scenes, timelines; docs/formats/) into nodes and
// timelines, for CSLoader, GUIReader, SceneReader and the timeline cache.
#pragma once
#include "engine/scene/Node.h"
#include "engine/studio/Timeline.h"
#include <functional>
#include <string>

namespace cc::studio {

// The formats' names and the newest version this reader knows.
constexpr const char* kNodesFormat = "studio-nodes";
constexpr const char* kSceneFormat = "studio-scene";
constexpr const char* kTimelineFormat = "studio-timeline";
constexpr int kStudioFormatVersion = 1;

// Bounds of one load, nested files included.
constexpr int kMaxNestedFiles = 8;        // files inside files
// Nested files named in one load, and the bytes read for them, are bounded by doc::LoadSet;
// each distinct file is read once per load.
constexpr size_t kMaxNodes = 16384;       // nodes of one load
constexpr size_t kMaxFrames = 262144;     // key frames of one timeline, or of a load's nested ones
constexpr int kMaxFrameIndex = 1000000;   // a frame index or a duration

struct NodeFileOptions {
    // Who reads, for log lines ("CSLoader", "GUIReader", "SceneReader").
    const char* reader = "CSLoader";
    // Called once for every node built, children before their parent, the root last.
    std::function<void(Ref*)> nodeLoaded;
    // A scene reader's choice: a plain node holding a render component becomes that node.
    bool renderNodeReplaces = false;
};

// The root node of a node or scene file, autoreleased; null (one log line) when the file is
// missing, of another format or version, faulty, or names a resource that cannot be found.
Node* readNodeFile(const std::string& fileName, const NodeFileOptions& options = NodeFileOptions());
// The same for bytes already read; the files they name are found through the search paths.
Node* readNodeContent(const std::string& content, const NodeFileOptions& options = NodeFileOptions());
// The timeline of a timeline file, or the one a node or scene file carries; autoreleased,
// null (one log line) when there is none.
ActionTimeline* readTimelineFile(const std::string& fileName, const char* reader = "ActionTimelineCache");
ActionTimeline* readTimelineContent(const std::string& fileName, const std::string& content,
                                    const char* reader = "ActionTimelineCache");
// The type the root node of a node or scene file names ("" when it cannot be read).
std::string readRootType(const std::string& fileName);

} // namespace cc::studio
