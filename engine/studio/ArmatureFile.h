// Armature files of our own format ("armature", docs/formats/armature.md): armature, bone,
// display, movement and frame records with their sprite sheets and images, read into the
// data manager synchronously or across frames with progress reports.
#pragma once
#include "engine/files/DataDocument.h"
#include "engine/studio/ArmatureData.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cc::studio {

// One armature file on its way into the data manager: the records it describes and the
// resources they need, loaded step by step. Nothing reaches the manager before commit.
class ArmatureFileLoad {
public:
    static constexpr const char* kFormat = "armature";
    static constexpr int kVersion = 1;

    // `configFile` as the script named it (the key removeArmatureFileInfo takes); a sheet
    // given beside the file (plist and image, either may be empty) is loaded first.
    ArmatureFileLoad(std::string configFile, std::string sheetPlist, std::string sheetImage);

    // The file's records from a document read as format "armature" (kept until the images
    // are resolved); false (logged) for a count beyond the limits or a reference to
    // something missing.
    bool build(std::shared_ptr<const doc::Document> document);
    // The loading steps ahead at most: each sheet, and each image display (those a sheet
    // turns out to hold need no step of their own).
    size_t stepEstimate() const;
    // Loads sheets and images now; false (logged) when one cannot be used.
    bool loadResources();
    // Asynchronous form: each loaded sheet or image calls `step` (with 1, or with the number
    // of image steps the sheets made needless) on the main thread; `done` ends it with
    // whether everything loaded. `self` keeps the load alive meanwhile.
    static void loadResourcesAsync(const std::shared_ptr<ArmatureFileLoad>& self, std::function<void(size_t)> step,
                                   std::function<void(bool)> done);
    // Hands the records to the data manager under the file's name.
    void commit();
    // Ends an asynchronous load: drops its callbacks and document, then calls `done`.
    void finish(bool loaded);

private:
    struct Sheet {
        std::string plist, image; // full paths; image empty: the sheet's own choice
    };
    struct ImageFrame {
        std::string frameName, path; // a display image that no sheet holds, by its file
    };
    bool readSheets(const doc::Document& document, const doc::Value& list);
    bool readTextures(const doc::Document& document, const doc::Value& list);
    bool readArmatures(const doc::Document& document, const doc::Value& list);
    bool readAnimations(const doc::Document& document, const doc::Value& list);
    // The image displays no loaded sheet holds become files to load; false when one is missing.
    bool collectImages();
    bool fail(const std::string& place, const std::string& what) const;
    static void loadNextAsync(const std::shared_ptr<ArmatureFileLoad>& self, size_t sheetIndex, size_t imageIndex);

    std::string _configFile;
    std::shared_ptr<const doc::Document> _document;
    std::vector<Sheet> _sheets;
    std::vector<ImageFrame> _images;
    Vector<ArmatureData*> _armatures;
    Vector<AnimationData*> _animations;
    Vector<TextureData*> _textures;
    std::function<void(size_t)> _step;
    std::function<void(bool)> _done;
};

} // namespace cc::studio
