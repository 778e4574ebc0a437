// The development runtime's file-upload server; for now only the folder that uploaded files are written to.
#pragma once
#include <string>

class FileServer {
public:
    // Created on first use; creating it opens no socket and starts no thread.
    static FileServer* getInstance();
    static void destroyInstance();

    // The engine's writable path followed by "debugruntime/", with "/" separators;
    // computed when the server is created.
    std::string writableDirectory() const { return _writableDirectory; }

private:
    FileServer();

    std::string _writableDirectory;
};
