/*
 * Lists one folder at a time and turns the user's selection into the text a file dialog answers
 * with. Entering a folder, going up, changing the filter and refreshing go through open(), which
 * replaces the listing only once the new folder could be opened. The selection holds indices into
 * that listing, so the two change together. select() and activate() work on those indices, and
 * accept() builds the answer from them or, when saving, from the file name.
 */
#include "host/FileBrowser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
// UTF-8 names can be where char is signed.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string currentFolder() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
}

} // namespace

FileBrowser::FileBrowser(const platform::DialogRequest& request) : _kind(request.kind), _filters(request.filters) {
    // open() indexes the filter list without a check, so at least one filter must exist before the
    // first listing.
    if (_filters.empty()) _filters.push_back({"All Files (*.*)", "*.*"});
    _fileName = request.fileName;
    std::string start = request.folder.empty() ? currentFolder() : request.folder;
    // Later steps, such as up(), cut the path at its slashes, so a relative start is first made
    // absolute.
    if (start[0] != '/') start = withSlash(currentFolder()) + start;
    if (!open(start)) {
        // A successful fallback open clears the error, so the reason the requested folder failed
        // is kept aside and put back for the user to see.
        const std::string problem = _error;
        if (!open(currentFolder())) open("/");
        _error = problem;
    }
}

bool FileBrowser::matches(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    // For "*.lua;*.txt" the passes start at 0 and 6; the next start, 12, lies past the size of 11
    // and ends the loop. An empty pattern text gets one pass and matches nothing.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        if (pattern == "*" || pattern == "*.*") return true;
        if (!pattern.empty() && fnmatch(lowered(pattern).c_str(), lowered(name).c_str(), FNM_PERIOD) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool FileBrowser::open(const std::string& folder) {
    std::string target = withSlash(folder);
    DIR* dir = opendir(target.c_str());
    if (!dir) {
        _error = "cannot open " + target + ": " + std::strerror(errno);
        return false;
    }
    std::vector<FileBrowserEntry> folders, files;
    const std::string& patterns = _filters[static_cast<size_t>(_filterIndex)].patterns;
    bool truncated = false;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Hidden entries stay hidden; a name with a line break cannot be answered (one path a line).
        if (name.empty() || name[0] == '.' || name.find('\n') != std::string::npos) continue;
        if (folders.size() + files.size() >= kMaxEntries) {
            truncated = true;
            break;
        }
        struct stat st;
        // stat follows symbolic links, so a link to a folder is listed as a folder, while a link
        // whose target is gone is skipped.
        if (stat((target + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back({name, true});
        } else if (_kind != platform::DialogRequest::Kind::ChooseFolder && matches(patterns, name)) {
            files.push_back({name, false});
        }
    }
    closedir(dir);
    auto byName = [](const FileBrowserEntry& a, const FileBrowserEntry& b) { return lowered(a.name) < lowered(b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), files.begin(), files.end());
    _entries.swap(folders);
    _folder = target;
    _truncated = truncated;
    // The old indices would point at other entries of the new listing.
    _selected.clear();
    _error.clear();
    return true;
}

// The stored folder ends in a slash, which is cut before the parent is looked for: "/a/b/" gives
// "/a", and "/a/" gives "/". At the root there is nowhere to go and the result is false.
bool FileBrowser::up() {
    if (_folder.size() <= 1) return false;
    std::string parent = _folder.substr(0, _folder.size() - 1);
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos || slash == 0 ? "/" : parent.substr(0, slash);
    return open(parent);
}

void FileBrowser::setFilter(int index) {
    if (index < 0 || index >= static_cast<int>(_filters.size()) || index == _filterIndex) return;
    _filterIndex = index;
    refresh();
}

std::string FileBrowser::pathOf(const std::string& name) const { return _folder + name; }

// Without `add`, or where only one entry may be chosen, the entry replaces the selection. An index
// past the end is ignored.
void FileBrowser::select(size_t index, bool add) {
    if (index >= _entries.size()) return;
    const bool several = _kind == platform::DialogRequest::Kind::OpenFiles && !_entries[index].folder;
    if (add && several) {
        // Only files gather; a folder in the selection goes.
        for (auto it = _selected.begin(); it != _selected.end();)
            it = _entries[*it].folder ? _selected.erase(it) : std::next(it);
        // insert reports false for an index already present, so adding a selected file again
        // deselects it.
        if (!_selected.insert(index).second) _selected.erase(index);
    } else {
        _selected.clear();
        _selected.insert(index);
    }
    if (_kind == platform::DialogRequest::Kind::SaveFile && !_entries[index].folder) _fileName = _entries[index].name;
}

// False after entering a folder means that the dialog goes on, not that something failed; the file
// case first narrows the selection to this one entry so that accept() answers with it alone.
bool FileBrowser::activate(size_t index, std::string& answer) {
    if (index >= _entries.size()) return false;
    if (_entries[index].folder) {
        open(pathOf(_entries[index].name));
        return false;
    }
    select(index, false);
    return accept(answer);
}

bool FileBrowser::accept(std::string& answer) {
    using Kind = platform::DialogRequest::Kind;
    std::vector<size_t> chosen(_selected.begin(), _selected.end());
    // With no folder selected, the folder being shown is the answer, without its closing slash:
    // "/home/u/" becomes "/home/u", but "/" stays.
    if (_kind == Kind::ChooseFolder) {
        if (chosen.size() == 1 && _entries[chosen[0]].folder)
            answer = pathOf(_entries[chosen[0]].name);
        else
            answer = _folder.size() > 1 ? _folder.substr(0, _folder.size() - 1) : _folder;
        return true;
    }
    if (_kind == Kind::SaveFile) {
        const std::string& name = _fileName;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\n') != std::string::npos) {
            _error = name.empty() ? "type a file name" : "a file name cannot be \".\", \"..\" or hold \"/\"";
            return false;
        }
        struct stat st;
        // A typed name that belongs to an existing folder opens that folder instead of being
        // answered as a file to write.
        if (stat(pathOf(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            open(pathOf(name));
            return false;
        }
        answer = pathOf(name);
        return true;
    }
    if (chosen.size() == 1 && _entries[chosen[0]].folder) {
        open(pathOf(_entries[chosen[0]].name));
        return false;
    }
    answer.clear();
    // The set iterates in ascending order, so the paths come out in listing order, not in the
    // order of the clicks.
    for (size_t index : chosen) {
        if (_entries[index].folder) continue;
        if (!answer.empty()) answer += '\n';
        answer += pathOf(_entries[index].name);
        if (_kind == Kind::OpenFile) break;
    }
    if (answer.empty()) {
        _error = "choose a file";
        return false;
    }
    return true;
}
