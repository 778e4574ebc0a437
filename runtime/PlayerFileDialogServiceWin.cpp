// File dialogs through the desktop's dialog toolkit or the scripted answers.
#include "runtime/PlayerFileDialogServiceWin.h"
#include "engine/base/Log.h"
#include "platform/Dialogs.h"
#include <unistd.h>

namespace player {

// Turns each file or folder question into paths chosen by the user. Every question is described
// twice, as command-line arguments for the toolkit and as a DialogRequest for the window's own
// dialog, and both go to askDialog together. Filter text is cut up by splitText and
// buildFileDialogFilter before it enters either form. The reply passes through acceptedPaths,
// where a cancel, a failure and an unanswered dialog all become an empty list, so callers cannot
// tell these apart.
std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        // When the separator is the last character, start now equals the text's length; substr
        // accepts that position and gives the final empty piece.
        start = end + 1;
    }
}

std::vector<FileDialogFilter> buildFileDialogFilter(const std::string& filterText) {
    // Only an empty text gets this catch-all entry; a text of separators alone, such as ";;",
    // gives an empty list.
    if (filterText.empty()) return {{"All Files (*.*)", "*.*"}};
    std::vector<FileDialogFilter> filters;
    for (const std::string& entry : splitText(filterText, ';')) {
        // An empty entry once ended the whole list and hid the entries after it.
        if (entry.empty()) continue;
        std::vector<std::string> parts = splitText(entry, '|');
        std::string description = parts[0];
        // splitText returns at least one piece, so parts[0] exists. Without a "|" the entry
        // "*.txt" is shown as "*.txt (*.txt)"; pieces after a second "|" are ignored.
        std::string pattern = parts.size() >= 2 ? parts[1] : entry;
        // The entries are already split at ";" here, so the semicolons put in now cannot be taken
        // for entry separators.
        for (char& c : pattern)
            if (c == ',') c = ';';
        filters.push_back({description + " (" + pattern + ")", pattern});
    }
    return filters;
}

// The toolkit's form of a filter: "NAME | PATTERN PATTERN".
static std::string toolkitFilter(const FileDialogFilter& filter) {
    std::string patterns;
    // "*.lua;*.luac" becomes "*.lua *.luac"; empty pieces are dropped so that no stray blanks
    // appear between patterns.
    for (const std::string& p : splitText(filter.pattern, ';')) {
        if (p.empty()) continue;
        if (!patterns.empty()) patterns += ' ';
        patterns += p;
    }
    return "--file-filter=" + filter.display + " | " + patterns;
}

// The folder a dialog starts in: the given one, else the current directory.
static std::string startFolder(const std::string& directory) {
    std::string folder = directory;
    if (folder.empty()) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder = cwd;
    }
    // The trailing slash makes the toolkit open the folder instead of preselecting it as a file. A
    // folder left empty by a failed getcwd gets no slash, as that would turn it into the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Paths of an accepted reply; none (and a log line where there is something to say)
// when the dialog was cancelled, failed or could not be shown.
static std::vector<std::string> acceptedPaths(const platform::DialogReply& reply, const char* failure,
                                              const std::string& title) {
    // A non-empty description means that there is no answer to read, so the status and the text
    // are left alone.
    std::string unanswered = platform::describeUnansweredDialog(reply);
    if (!unanswered.empty()) {
        cc::log("%s - %s, title (%s)", failure, unanswered.c_str(), title.c_str());
        return {};
    }
    // The exit status is judged for the toolkit alone; with the other sources the text decides,
    // and an empty one is a cancel.
    if (reply.source == platform::DialogReply::Source::Toolkit && reply.status != 0) {
        // 1 is a cancel, which says nothing.
        if (reply.status != 1)
            cc::log("%s - failed, title (%s),  error code = %u", failure, title.c_str(),
                    static_cast<unsigned>(reply.status));
        return {};
    }
    return platform::splitDialogLines(reply.text);
}

// The window's own dialog: what it asks and where it starts.
static platform::DialogRequest fileRequest(platform::DialogRequest::Kind kind, const std::string& title,
                                           const std::string& directory, const std::vector<FileDialogFilter>& filters) {
    platform::DialogRequest request;
    request.kind = kind;
    request.title = title;
    request.folder = startFolder(directory);
    // The window's dialog gets the patterns still joined by ";", unlike the blank-separated form
    // made by toolkitFilter.
    for (const FileDialogFilter& f : filters) request.filters.push_back({f.display, f.pattern});
    return request;
}

std::vector<std::string> PlayerFileDialogServiceWin::openMultipleInternal(const std::string& title,
                                                                          const std::string& directory,
                                                                          const std::string& filter, bool multiple) {
    std::vector<std::string> args{"--file-selection", "--title=" + title, "--filename=" + startFolder(directory)};
    if (multiple) {
        args.push_back("--multiple");
        // A line break as separator gives one path per line, the same form as scripted answers,
        // and keeps a path that contains "|" whole.
        args.push_back("--separator=\n");
    }
    const std::vector<FileDialogFilter> filters = buildFileDialogFilter(filter);
    for (const FileDialogFilter& f : filters) args.push_back(toolkitFilter(f));
    const platform::DialogRequest request = fileRequest(
        multiple ? platform::DialogRequest::Kind::OpenFiles : platform::DialogRequest::Kind::OpenFile, title,
        directory, filters);
    std::vector<std::string> paths = acceptedPaths(
        platform::askDialog(args, &request), "PlayerFileDialogServiceWin::openMultipleInternal()", title);
    // A reply can hold several lines even though one path was asked for; the first one is kept.
    if (!multiple && paths.size() > 1) paths.resize(1);
    return paths;
}

std::string PlayerFileDialogServiceWin::chooseFile(const std::string& title, const std::string& directory,
                                                   const std::string& filter) {
    std::vector<std::string> paths = openMultipleInternal(title, directory, filter, false);
    return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> PlayerFileDialogServiceWin::chooseFiles(const std::string& title,
                                                                 const std::string& directory,
                                                                 const std::string& filter) {
    return openMultipleInternal(title, directory, filter, true);
}

std::string PlayerFileDialogServiceWin::saveFile(const std::string& title, const std::string& path) {
    std::vector<std::string> args{"--file-selection", "--save", "--title=" + title};
    // The toolkit gets the whole path as its proposal. With an empty path the option is left out,
    // whereas the window's request still gets the current directory from startFolder.
    if (!path.empty()) args.push_back("--filename=" + path);
    const std::vector<FileDialogFilter> filters = buildFileDialogFilter(std::string());
    // front() is valid because an empty filter text gives exactly one entry.
    args.push_back(toolkitFilter(filters.front()));
    // A proposed path names the folder to start in; a bare name starts in the current one.
    const size_t slash = path.rfind('/');
    // The slash stays on the folder: for "/notes.txt" the folder is "/", while an empty string
    // would make startFolder use the current directory.
    platform::DialogRequest request = fileRequest(platform::DialogRequest::Kind::SaveFile, title,
                                                  slash == std::string::npos ? std::string() : path.substr(0, slash + 1),
                                                  filters);
    // "/home/data/notes.txt" proposes "notes.txt" in "/home/data/"; a path that ends in "/"
    // proposes no name.
    request.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> paths =
        acceptedPaths(platform::askDialog(args, &request), "PlayerFileDialogServiceWin::saveFile()", title);
    return paths.empty() ? std::string() : paths.front();
}

std::string PlayerFileDialogServiceWin::chooseDirectory(const std::string& title, const std::string& directory) {
    std::vector<std::string> args{"--file-selection", "--directory", "--title=" + title,
                                  "--filename=" + startFolder(directory)};
    // The filter list is empty because folders have no file types. Both descriptions take their
    // folder from startFolder, so either dialog opens in the same place.
    const platform::DialogRequest request =
        fileRequest(platform::DialogRequest::Kind::ChooseFolder, title, directory, {});
    std::vector<std::string> paths =
        acceptedPaths(platform::askDialog(args, &request), "PlayerFileDialogServiceWin::chooseDirectory()", title);
    return paths.empty() ? std::string() : paths.front();
}

} // namespace player
