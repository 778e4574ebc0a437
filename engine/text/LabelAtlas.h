// The character-map label: fixed-width characters drawn from cells of an image.
#pragma once
#include "engine/text/AtlasNode.h"
#include <string>

namespace cc {

// One line of fixed-width characters (bytes) from a character-map image, the first cell
// showing `startChar`.
class LabelAtlas : public AtlasNode {
public:
    static LabelAtlas* create();
    static LabelAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                              int startChar);
    // From a character-map property file; a bad file gives null with one log line.
    static LabelAtlas* create(const std::string& text, const std::string& plistFile);
    bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startChar);
    bool initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight, int startChar);
    bool initWithString(const std::string& text, const std::string& plistFile);

    virtual void setString(const std::string& text);
    virtual const std::string& getString() const { return _string; }
    // One quad per character the map has; the others leave their cell empty.
    void updateAtlasValues() override;

private:
    std::string _string;
    int _mapStartChar = 0;
};

} // namespace cc
