// The in-window file dialogs' model: one folder's entries (folders first, then the files
// the chosen filter lets through), the selection, and the answer it makes.
#pragma once
#include "platform/Dialogs.h"
#include <set>
#include <string>
#include <vector>

struct FileBrowserEntry {
    std::string name;
    bool folder = false;
};

class FileBrowser {
public:
    // A folder holding more entries than this shows the first ones (by name) only.
    static constexpr size_t kMaxEntries = 5000;

    explicit FileBrowser(const platform::DialogRequest& request);

    // Lists `folder` (absolute); false, with error() saying why, when it cannot be read
    // (the previous listing stays).
    bool open(const std::string& folder);
    bool up();
    void refresh() { open(_folder); }
    const std::string& folder() const { return _folder; }
    const std::string& error() const { return _error; }
    const std::vector<FileBrowserEntry>& entries() const { return _entries; }
    bool truncated() const { return _truncated; }

    const std::vector<platform::DialogRequest::Filter>& filters() const { return _filters; }
    int filterIndex() const { return _filterIndex; }
    void setFilter(int index);

    // Selects an entry (adding to the selection where several files may be chosen).
    void select(size_t index, bool add);
    bool isSelected(size_t index) const { return _selected.count(index) != 0; }
    // A double click: a folder is entered; a file is chosen (true: the dialog is over).
    bool activate(size_t index, std::string& answer);
    std::string& fileName() { return _fileName; }

    // The dialog's answer for its accept button: the chosen paths, one per line. False (and
    // error() says why) while nothing acceptable is chosen; a chosen folder is entered instead.
    bool accept(std::string& answer);

    // A name against ";"-joined patterns ("*.lua;*.txt"); "*" and "*.*" let every file
    // through, the others match without regard to case.
    static bool matches(const std::string& patterns, const std::string& name);

private:
    std::string pathOf(const std::string& name) const;

    platform::DialogRequest::Kind _kind;
    std::string _folder;
    std::string _error;
    std::vector<FileBrowserEntry> _entries;
    bool _truncated = false;
    std::vector<platform::DialogRequest::Filter> _filters;
    int _filterIndex = 0;
    std::set<size_t> _selected;
    std::string _fileName;
};
