// A stand-in for the `claude` program in the worker's tests.
//
// It records what it was given and says what it is told, all through the
// environment (the worker passes its own environment through):
//   FAKE_CLAUDE_RECORD   folder: each run writes <folder>/<pid>/{argv,cwd,cwdmode,path,group,stdin}
//                        (argv: every argument followed by a NUL byte; group: its
//                        process group id; with FAKE_CLAUDE_CHILD also child: the
//                        child's pid); "ready" last
//   FAKE_CLAUDE_STDOUT   file: its bytes go to stdout (else an answer is made up, below)
//   FAKE_CLAUDE_STDERR   file: its bytes go to stderr
//   FAKE_CLAUDE_EXIT     exit status (default 0)
//   FAKE_CLAUDE_STDIN    "skip": exit without reading stdin
//   FAKE_CLAUDE_FIRST    "1": write stdout and stderr before reading stdin
//   FAKE_CLAUDE_WAIT     "1": after everything, wait until killed
//   FAKE_CLAUDE_PLANT    path: put a symbolic link to it, and a sub-folder with
//                        a file, into the working folder
//   FAKE_CLAUDE_CHILD    "1": first start a child that lives on in the background
//                        (keeping stdout and stderr open) and keeps writing files
//                        into the working folder
//   FAKE_CLAUDE_TERM     "ignore": ignore SIGTERM (its child too)
// Without FAKE_CLAUDE_STDOUT it answers like Claude Code: an init event, then a
// result event whose "result" is "ok: " + the last text of the request, with
// "structured_output" {"answer": that text} when a schema was given and the
// model "claude-<model>-test". A request text starting with "wait" makes it
// wait until killed without answering.

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string slurp(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const std::string &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

void writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += std::size_t(n);
    }
}

std::string readAllStdin()
{
    std::string in;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(buffer, std::size_t(n));
    }
    return in;
}

[[noreturn]] void waitToBeKilled()
{
    for (;;) pause();
}

// The background child: rewrites a few files in the working folder until it
// is killed, as a tool left running by Claude Code might.
[[noreturn]] void liveOn()
{
    for (unsigned i = 0;; ++i) {
        spill("child-" + std::to_string(i % 8), "alive");
        usleep(2000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (env("FAKE_CLAUDE_TERM") == "ignore") std::signal(SIGTERM, SIG_IGN);
    pid_t child = 0;
    if (env("FAKE_CLAUDE_CHILD") == "1") {
        child = fork();
        if (child == 0) liveOn();
    }

    const std::string record = env("FAKE_CLAUDE_RECORD");
    std::string folder;
    if (!record.empty()) {
        folder = record + "/" + std::to_string(getpid());
        mkdir(record.c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        std::string args;
        for (int i = 1; i < argc; ++i) {
            args += argv[i];
            args += '\0';
        }
        spill(folder + "/argv", args);
        char cwd[4096] = {};
        if (getcwd(cwd, sizeof cwd)) spill(folder + "/cwd", cwd);
        struct stat st {};
        if (stat(".", &st) == 0) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
            spill(folder + "/cwdmode", mode);
        }
        const char *path = std::getenv("PATH");
        spill(folder + "/path", path ? path : "<none>");
        spill(folder + "/group", std::to_string(getpgrp()));
        if (child > 0) spill(folder + "/child", std::to_string(child));
    }

    const std::string plant = env("FAKE_CLAUDE_PLANT");
    if (!plant.empty()) {
        if (symlink(plant.c_str(), "planted-link") != 0) std::perror("symlink");
        mkdir("sub", 0700);
        spill("sub/inner.txt", "inner");
    }

    const std::string stdoutFile = env("FAKE_CLAUDE_STDOUT");
    const std::string stderrFile = env("FAKE_CLAUDE_STDERR");
    const bool first = env("FAKE_CLAUDE_FIRST") == "1";
    auto sayConfigured = [&] {
        if (!stderrFile.empty()) writeAll(2, slurp(stderrFile));
        if (!stdoutFile.empty()) writeAll(1, slurp(stdoutFile));
    };
    if (first) sayConfigured();

    std::string input;
    if (env("FAKE_CLAUDE_STDIN") != "skip") input = readAllStdin();
    if (!folder.empty()) {
        spill(folder + "/stdin", input);
        spill(folder + "/ready", "1");
    }
    if (env("FAKE_CLAUDE_STDIN") == "skip") {
        // Closing stdin unread makes the writer's pipe break at once.
        close(0);
    }

    if (!first) sayConfigured();

    if (stdoutFile.empty()) {
        std::string text;
        auto request = nlohmann::json::parse(input, nullptr, false);
        if (request.is_object() && request.contains("message")) {
            const auto &content = request["message"]["content"];
            if (content.is_array() && !content.empty() && content.back().contains("text"))
                text = content.back()["text"].get<std::string>();
        }
        if (text.rfind("wait", 0) == 0) waitToBeKilled();
        std::string model = "sonnet";
        bool schema = false;
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--model") == 0) model = argv[i + 1];
            if (std::strcmp(argv[i], "--json-schema") == 0) schema = true;
        }
        nlohmann::json result = {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", "ok: " + text}};
        if (schema) result["structured_output"] = {{"answer", text}};
        result["modelUsage"] = {{"claude-" + model + "-test", nlohmann::json::object()}};
        writeAll(1, R"({"type":"system","subtype":"init"})" "\n" + result.dump() + "\n");
    }

    if (env("FAKE_CLAUDE_WAIT") == "1") waitToBeKilled();
    const std::string code = env("FAKE_CLAUDE_EXIT");
    return code.empty() ? 0 : std::atoi(code.c_str());
}
