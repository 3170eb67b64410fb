/*
 * Starts a Python script from the test support folder as a child process and talks to it through
 * two pipes. The script's first output line is the port it listens on. The constructor waits for
 * that line and then closes stdout. Stdin stays open for the child's whole life: the destructor
 * closes it to ask the script to stop, and kills the child if it is still running after about two
 * seconds.
 */
#include "support/python_server.h"

#include "support/build_paths.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvalo::test {

PythonServer::PythonServer(const std::string& script, const std::vector<std::string>& arguments,
                           const std::string& python) {
    int in[2], out[2];
    // O_CLOEXEC keeps stray pipe ends out of the child; the dup2 targets lose the flag, so the
    // child's stdin and stdout survive exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child's argv is the interpreter, the script's full path, then the caller's arguments.
    std::vector<std::string> args = {python, test::supportDir() + "/" + script};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so python has to be a path to the interpreter.
    const int error = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The write end stays open; closing it is the stop signal the destructor sends.
    stdinFd_ = in[1];
    if (error != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + python);
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error(script + " did not start");
    // A line that is not a number makes std::stoi throw.
    port_ = std::stoi(line);
}

PythonServer::~PythonServer() {
    ::close(stdinFd_);
    // It stops by itself when its input closes; a hung one is ended.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        ::usleep(10'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string PythonServer::url(const std::string& path) const {
    // The server is reached on the loopback address only.
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace orvalo::test
