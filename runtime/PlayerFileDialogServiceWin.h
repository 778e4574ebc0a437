// Open, save and folder dialogs owned by the game window.
#pragma once
#include "runtime/PlayerProtocol.h"
#include <vector>

namespace cc {
class GLView;
}

namespace player {

class PlayerFileDialogServiceProtocol : public PlayerServiceProtocol {
public:
    // One path, or "" when cancelled.
    virtual std::string chooseFile(const std::string& title, const std::string& directory,
                                   const std::string& filter) = 0;
    // The chosen paths, or none when cancelled.
    virtual std::vector<std::string> chooseFiles(const std::string& title, const std::string& directory,
                                                 const std::string& filter) = 0;
    virtual std::string saveFile(const std::string& title, const std::string& path) = 0;
    virtual std::string chooseDirectory(const std::string& title, const std::string& directory) = 0;
};

// One entry of a dialog's file-type list.
struct FileDialogFilter {
    std::string display; // "Lua (*.lua;*.luac)"
    std::string pattern; // "*.lua;*.luac"
    bool operator==(const FileDialogFilter& o) const { return display == o.display && pattern == o.pattern; }
};

// "Lua|*.lua,*.luac;Text|*.txt": entries split at ";", description and patterns at
// "|" (an entry without one is both), patterns joined by "," become ";"-joined.
// Empty entries are skipped; an empty text gives "All Files (*.*)".
std::vector<FileDialogFilter> buildFileDialogFilter(const std::string& filterText);
// Cuts before every separator; two separators in a row give an empty piece, as
// does a text that ends with one.
std::vector<std::string> splitText(const std::string& text, char separator);

class PlayerFileDialogServiceWin : public PlayerFileDialogServiceProtocol {
public:
    explicit PlayerFileDialogServiceWin(cc::GLView* owner) : _owner(owner) {}

    // Scripted answers hold one path per line; an empty answer is a cancel.
    std::string chooseFile(const std::string& title, const std::string& directory,
                           const std::string& filter) override;
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& directory,
                                         const std::string& filter) override;
    std::string saveFile(const std::string& title, const std::string& path) override;
    std::string chooseDirectory(const std::string& title, const std::string& directory) override;

    std::vector<std::string> openMultipleInternal(const std::string& title, const std::string& directory,
                                                  const std::string& filter, bool multiple);

private:
    cc::GLView* _owner;
};

} // namespace player
