// The engine's debug console: a line-oriented TCP server whose commands run on the main thread.
#pragma once
#include "engine/base/Ref.h"
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cc {

class Scheduler;

// One thread accepts clients and reads their lines; each complete line goes to the
// main thread (the scheduler's performFunctionInMainThread), where its command runs.
// Output for a client is queued and written by the console's thread, so neither a
// client that stops reading nor one that never ends its line can hold up a frame.
//
// A line is a command name, blanks, then the argument text handed to the command.
// When the command has sub-commands and the argument text starts with the name of
// one, that sub-command runs with the rest. Two commands are there from the start:
// "help" lists the commands, "exit" ends the client's session.
class Console : public Ref {
public:
    // Longest command line, its line feed not counted; a longer one is dropped and
    // the client is told so.
    static constexpr std::size_t kMaxLineLength = 4096;
    // Lines dispatched per frame; the rest wait for the next frames.
    static constexpr std::size_t kLinesPerFrame = 64;
    // While this many lines wait for the main thread, no client is read (TCP flow
    // control holds the peers back).
    static constexpr std::size_t kPendingLineLimit = 256;
    // Output queued for a client beyond this ends its session (it does not read).
    static constexpr std::size_t kOutputLimit = 1 << 20;
    // Clients served at once; further ones are told so and closed.
    static constexpr std::size_t kMaxClients = 16;

    struct Client;
    struct Core;

    // A connected client as commands see it: a handle that may be kept and used later
    // on the main thread; once the session ended its calls do nothing.
    class Connection {
    public:
        // The client's socket descriptor, -1 once the session ended.
        int getFd() const;
        bool isOpen() const;
        // Queues `text` for the client; never blocks.
        void send(const std::string& text) const;
        // Ends the session once what was queued before is written.
        void close() const;

    private:
        friend class Console;
        std::shared_ptr<Client> _client;
        std::weak_ptr<Core> _core;
    };

    using Handler = std::function<void(Connection& client, const std::string& args)>;

    struct Command {
        std::string name;
        std::string help;
        Handler callback;
        std::vector<Command> subCommands;

        const Command* getSubCommand(const std::string& subName) const;
    };

    Console();
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Listens on `port` (0: a free port the system picks, see getListeningPort) of the
    // bind address, 127.0.0.1 unless setBindAddress named another. False (logged)
    // when already listening, or the address or port cannot be used.
    bool listenOnTCP(int port);
    // Serves clients of a socket that is already listening; the console works on its
    // own copy of the descriptor, so the caller may close `fd`.
    bool listenOnFileDescriptor(int fd);
    // The address listenOnTCP binds: an IPv4 or IPv6 address in numeric form ("0.0.0.0"
    // for every interface); empty restores 127.0.0.1.
    void setBindAddress(const std::string& address);
    const std::string& getBindAddress() const { return _bindAddress; }
    bool isIpv6Server() const { return _ipv6; }
    bool isListening() const { return _thread != nullptr; }
    // The port clients connect to, 0 while not listening.
    int getListeningPort() const { return _port; }
    // Ends every session, stops listening and joins the console's thread. Lines not yet
    // dispatched are dropped.
    void stop();

    // Adds `command`, replacing one of the same name.
    void addCommand(const Command& command);
    void addSubCommand(const std::string& commandName, const Command& subCommand);
    // Null when there is no such command.
    const Command* getCommand(const std::string& name) const;
    const Command* getSubCommand(const std::string& commandName, const std::string& subName) const;
    void delCommand(const std::string& name);
    void delSubCommand(const std::string& commandName, const std::string& subName);

    // Sends `text` (a line feed added when it has none) to every client.
    void log(const char* text);

    // Runs one line for `client` as if it had arrived; the main thread's dispatch.
    void runLine(Connection& client, const std::string& line);
    // Runs up to kLinesPerFrame of the lines that arrived, on the main thread; the
    // console has the scheduler call it, once per frame while lines wait.
    void dispatchPendingLines();

private:
    struct Thread;
    bool startServing(int listenFd, bool ipv6);
    Command* findCommand(const std::string& name);

    std::string _bindAddress = "127.0.0.1";
    bool _ipv6 = false;
    int _port = 0;
    std::vector<Command> _commands;
    std::shared_ptr<Core> _core;
    std::unique_ptr<Thread> _thread;
    Scheduler* _scheduler = nullptr; // retained while listening
};

} // namespace cc
