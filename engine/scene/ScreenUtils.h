// Helpers scripts reach through cc.utils: screen capture and finding children by name.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace cc {
class Node;
namespace utils {

// Captures the frame after the next scene render into `filename` (a relative name lands
// in the writable folder) and then calls `callback` once with (saved, path). Without a
// GL context there is no frame to read: the callback hears false.
void captureScreen(std::function<void(bool, const std::string&)> callback, const std::string& filename);

// The nodes under `node` that `name` finds (the node's enumerateChildren syntax), in order.
std::vector<Node*> findChildren(const Node& node, const std::string& name);

// The first node under `node` that `name` finds, or null.
Node* findChild(Node* node, const std::string& name);

} // namespace utils
} // namespace cc
