// What the development runtime uses to start a project of one kind, and the one kind
// there is: the studio-scene runtime, which shows a studio file as the running scene.
#pragma once
#include <rapidjson/document.h>
#include <string>

class RuntimeProtocol {
public:
    virtual ~RuntimeProtocol() = default;

    virtual void onShutdown() {}
    // Runs the entry `path`; the defaults log that the runtime does not support it.
    virtual void startScript(const std::string& path);
    // Console requests; a runtime may add members to `reply` (these write nothing).
    virtual void onStartDebuger(const rapidjson::Document& request, rapidjson::Document& reply);
    virtual void onClearCompile(const rapidjson::Document& request, rapidjson::Document& reply);
    virtual void onPrecompile(const rapidjson::Document& request, rapidjson::Document& reply);
    virtual void onReload(const rapidjson::Document& request, rapidjson::Document& reply);
    virtual void onRemoveFile(const std::string& name) {}

    const std::string& getProjectPath() const { return _projectPath; }
    void setProjectPath(const std::string& path) { _projectPath = path; }

private:
    std::string _projectPath;
};

class RuntimeCCSImpl : public RuntimeProtocol {
public:
    static RuntimeCCSImpl* create() { return new RuntimeCCSImpl(); }

    // An empty path runs the configured entry file. A name containing ".csd" is loaded
    // as a studio project file, else one containing ".csb" as a binary studio file;
    // any other name does nothing.
    void startScript(const std::string& path) override;
    void onStartDebuger(const rapidjson::Document&, rapidjson::Document&) override {}
    void onReload(const rapidjson::Document&, rapidjson::Document&) override {}

    void loadCsbScene(const std::string& path);
    void loadCsdScene(const std::string& path);
};
