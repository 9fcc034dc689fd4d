// Starts tests/support/https_server.py on 127.0.0.1 with certificates made
// for this run, and ends it when the object goes. The tests trust the
// server's certificate through the transfer layer's test hook.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class LocalHttpsServer {
public:
    LocalHttpsServer() {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "qv-https-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        const std::string script = std::string(QV_FIXTURE_DIR) + "/../support/https_server.py";
        // The system's interpreter starts fastest; any python3 on the path serves.
        std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {python, script, "--dir", dir_.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (rc != 0) throw std::runtime_error("cannot start " + python);

        // "READY <port>" once it listens; a loaded machine may take seconds.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[128];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        ::close(out[0]);
        if (line.rfind("READY ", 0) != 0) throw std::runtime_error("the test server did not start: " + line);
        size_t used = 0;
        port_ = std::stoi(line.substr(6), &used);
        proxyPort_ = std::stoi(line.substr(6 + used));
    }

    ~LocalHttpsServer() {
        ::close(stdin_);  // the server ends when its input closes
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(20000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    int Port() const { return port_; }
    // The tunnelling proxy beside the server ("http://127.0.0.1:<port>" as a proxy address).
    int ProxyPort() const { return proxyPort_; }
    std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    // The certificate the server presents (trust it to connect).
    std::string CaFile() const { return (dir_ / "server.pem").string(); }
    // A certificate the server does not present (trust only it to see a refusal).
    std::string OtherCaFile() const { return (dir_ / "other.pem").string(); }
    // Files written here are served under /files/<name>.
    const std::filesystem::path& Dir() const { return dir_; }
    void WriteFile(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    // One line per connection ("CONNECT") and per request ("GET <path>").
    std::vector<std::string> Log() const {
        std::ifstream in(dir_ / "requests.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    void ClearLog() const { std::ofstream(dir_ / "requests.log", std::ios::trunc); }

    // A loopback port nothing listens on (connecting to it is refused).
    static int ClosedPort() {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    // The bytes /bytes/<n> serves.
    static std::string Pattern(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
        return s;
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
    int proxyPort_ = 0;
};

}  // namespace testsupport
