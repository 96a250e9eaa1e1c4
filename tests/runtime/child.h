// A helper process started by a test, spoken to by lines over pipes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Runs a program with its standard input and output joined to two pipes, so that a test can write
// lines to it and read lines back. The constructor starts it and send() and readLine() talk to it;
// wait() collects its exit code, while killNow() and the destructor kill and reap it. A pid_ of -1
// means there is no process to signal or reap.
extern char** environ;

namespace qvtest {

class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // posix_spawn needs a null-ended array; the pointers borrow from args, which lives until
        // the constructor returns.
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        // The parent must drop its copy of the child's write end, or a read would find no end of
        // file when the child exits.
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The next line the child writes ("" at its end).
    std::string readLine() {
        std::string line;
        char c;
        while (read(fromChild_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    // The same, waiting no later than `deadline`; "" and *late set when the time ran out, so
    // that a child that hangs fails its test instead of stopping the run.
    std::string readLine(std::chrono::steady_clock::time_point deadline, bool* late) {
        std::string line;
        *late = false;
        for (;;) {
            // Worked out again for each byte, so a child that trickles output can't stretch the
            // wait past the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fromChild_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
                *late = true;
                return "";
            }
            char c;
            if (read(fromChild_, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        if (write(toChild_, l.data(), l.size()) < 0) return;
    }
    void killNow() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // Once reaped, the number may go to another process, so the destructor must not signal
            // it.
            pid_ = -1;
        }
    }
    int wait() {
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

}  // namespace qvtest
