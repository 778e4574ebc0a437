// A small skeleton shared by the runtime's tests: two bones, one slot, three
// animations (one of no length) and one user event.
#pragma once
#include <string>

namespace spinetest {

// root at the origin; arm 10 along root's x axis.
// swing (1 s): arm rotates 0 -> 90, "hit" fires at 0.5 s.
// lift (2 s): root rotates 0 -> -60; the slot shows "box2" from 1 s and turns red.
// blink: no length.
inline const char* kSkeletonJson = R"({
  "skeleton": {"spine": "3.8"},
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": "root", "x": 10, "length": 5}
  ],
  "slots": [{"name": "body", "bone": "arm", "attachment": "box"}],
  "skins": {"default": {"body": {"box": {"width": 4, "height": 4}, "box2": {"path": "box", "width": 2, "height": 2}}}},
  "events": {"hit": {"int": 7, "float": 0.5, "string": "ouch"}},
  "animations": {
    "swing": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
      "events": [{"time": 0.5, "name": "hit"}]
    },
    "lift": {
      "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": -60}]}},
      "slots": {"body": {"attachment": [{"time": 1, "name": "box2"}],
                         "color": [{"time": 0, "color": "ffffffff"}, {"time": 2, "color": "ff0000ff"}]}}
    },
    "blink": {}
  }
})";

inline const char* kAtlas = "sheet.png\nsize: 64, 32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                            "box\n  rotate: false\n  xy: 2, 4\n  size: 20, 10\n  orig: 20, 10\n  offset: 0, 0\n"
                            "  index: -1\n";

} // namespace spinetest
