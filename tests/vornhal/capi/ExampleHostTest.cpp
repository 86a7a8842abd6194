// The example C host against the fake controller, both as separate processes
// in this case's private network namespace: the host finds the controller by
// discovery, connects by its listed text and sets a global value that the
// fake records.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A child process whose standard output comes back through a pipe.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        if (out_) fclose(out_);
    }
    bool started() const { return pid_ > 0 && out_; }
    // One line without its newline; false at the end of the output.
    bool readLine(std::string& line) {
        line.clear();
        int c;
        while ((c = fgetc(out_)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        return c != EOF || !line.empty();
    }
    std::string readAll() {
        std::string all, line;
        while (readLine(line))
            all += line + "\n";
        return all;
    }
    int wait() {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return status;
    }
    void stop() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

} // namespace

TEST(ExampleHost, FindsConnectsAndSetsAGlobalValueOnTheFakeController) {
    Child fake({LT_FAKE_CONTROLLER_CLI, "--name", "Stage left", "--address", "127.0.0.5"});
    ASSERT_TRUE(fake.started());
    std::string line;
    ASSERT_TRUE(fake.readLine(line));
    ASSERT_EQ(line, "ready name=Stage left address=127.0.0.5 setup-port=8204");

    Child host({VH_EXAMPLE_HOST, VH_LIBRARY_FILE, "3", "0.75"});
    ASSERT_TRUE(host.started());
    const std::string printed = host.readAll();
    const int status = host.wait();
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    for (const char* expected :
         {"controller: Stage left (127.0.0.5)\n", "connected: Stage left (127.0.0.5)\n",
          "set: global value 3 = 0.75\n", "last error: none\n"})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;

    fake.stop();
    const std::string recorded = fake.readAll();
    EXPECT_EQ(fake.wait(), 0);
    // Code 8 with the host's timeout of 300 ticks, index 3 alone, 0.75 as the
    // controller's float: exponent word 0x8000, mantissa 0.75 * 2^23.
    EXPECT_NE(recorded.find("request code=8 op=CmdSetGlobalValues T=300 no_wait=0 zero=0 first=3 "
                            "last=3 m=1 m_again=1 value=32768/6291456\n"),
              std::string::npos)
        << recorded;
}
