#pragma once
// The project's programs run as child processes of a test: standard output
// and standard error come back on pipes, and a child still running when its
// object goes is killed and reaped. Children write little, so a test may read
// one pipe to its end before the other.
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lt_test {

// Everything left on fd up to its end.
inline std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// One line from fd without its newline, waiting up to timeoutMs (-1: for
// ever) for each byte. False when the output ended or the wait ran out before
// anything of a line came; line then holds what came.
inline bool readLine(int fd, int timeoutMs, std::string& line) {
    line.clear();
    char ch;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0 || ::read(fd, &ch, 1) != 1) return !line.empty();
        if (ch == '\n') return true;
        line += ch;
    }
}

inline std::string readLine(int fd, int timeoutMs) {
    std::string line;
    readLine(fd, timeoutMs, line);
    return line;
}

class ChildProcess {
  public:
    // argv[0] is the program's path.
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int o[2], e[2];
        if (argv.empty() || ::pipe(o) != 0) return;
        if (::pipe(e) != 0) {
            ::close(o[0]);
            ::close(o[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(o[1], STDOUT_FILENO);
            ::dup2(e[1], STDERR_FILENO);
            for (int fd : {o[0], o[1], e[0], e[1]})
                ::close(fd);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(o[1]);
        ::close(e[1]);
        out_ = o[0];
        err_ = e[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) ::close(fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int out() const { return out_; }
    int err() const { return err_; }
    // Sends sig (0: none), waits for the child and returns its exit status;
    // -1 when it did not exit by itself.
    int end(int sig = 0) {
        if (pid_ <= 0) return -1;
        if (sig) ::kill(pid_, sig);
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

struct ChildResult {
    int status = -1;
    std::string out, err;
};

// Runs argv to its end.
inline ChildResult runToEnd(const std::vector<std::string>& argv) {
    ChildResult r;
    ChildProcess child(argv);
    if (!child.started()) return r;
    r.out = readAll(child.out());
    r.err = readAll(child.err());
    r.status = child.end();
    return r;
}

} // namespace lt_test
