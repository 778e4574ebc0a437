// The development runtime's file-upload server; for now only the folder that uploaded files are written to.
#include "runtime/FileServer.h"
#include "engine/FileUtils.h"

namespace {
FileServer* s_instance = nullptr;
}

FileServer* FileServer::getInstance() {
    if (!s_instance) s_instance = new FileServer();
    return s_instance;
}

void FileServer::destroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

FileServer::FileServer() {
    std::string folder = cc::FileUtils::getInstance()->getWritablePath();
    for (char& c : folder)
        if (c == '\\') c = '/';
    // A writable path set without its trailing "/" must not glue onto the folder name.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    _writableDirectory = folder + "debugruntime/";
}
