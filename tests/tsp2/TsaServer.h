// Starts tsa_server.py (the tests' own authority or proxy) on loopback and
// stops it again. Proxy variables are removed from the environment first so
// that nothing the machine sets can redirect the tests.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tsptest {

inline void ClearProxyEnvironment() {
    for (const char* v :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(v);
}

// How long a test waits for the loopback authority before it gives up: only
// a hang takes this long, however busy the machine. A client whose verdict
// is about certificates gets it as its connect timeout (which covers the
// TLS handshake) and its deadline, so that only the certificates decide.
constexpr int kGuardSeconds = 240;

class TsaServer {
public:
    explicit TsaServer(std::vector<std::string> extra) {
        ClearProxyEnvironment();
        // A fresh directory of its own: a port file an earlier process left
        // under a reused name would point this server's clients elsewhere.
        std::string pattern = std::string(PELMORA_FIXTURE_DIR) + "/../tsp2-run-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            ADD_FAILURE() << "test authority: no scratch directory " << pattern;
            return;
        }
        m_dir = pattern;
        m_log = m_dir + "/requests.log";
        const std::string portFile = m_dir + "/port";
        std::vector<std::string> argv = {"python3",     std::string(PELMORA_SOURCE_DIR) + "/tests/tsp2/tsa_server.py",
                                         "--fixtures",  std::string(PELMORA_FIXTURE_DIR) + "/tsa",
                                         "--port-file", portFile,
                                         "--log",       m_log,
                                         "--work",      m_dir};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "python3", nullptr, nullptr, cargv.data(), environ) != 0) {
            m_pid = -1;
            ADD_FAILURE() << "test authority: python3 tsa_server.py could not be started";
            return;
        }
        WaitForPort(portFile);
    }
    ~TsaServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st = 0;
            waitpid(m_pid, &st, 0);
        }
        if (m_dir.empty()) return;
        std::string rm = "rm -rf '" + m_dir + "'";
        if (std::system(rm.c_str()) != 0) {
        }
    }
    TsaServer(const TsaServer&) = delete;
    TsaServer& operator=(const TsaServer&) = delete;

    int Port() const { return m_port; }
    std::wstring Url(const std::string& scheme, const std::string& path) const {
        std::string u = scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
        return std::wstring(u.begin(), u.end());
    }
    std::string Log() const {
        std::ifstream in(m_log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    // The server writes its port file by rename once it listens. How long
    // that takes depends on the machine's load alone (seconds when every core
    // is busy), so the wait ends when the file appears or the server exits,
    // and the generous deadline only guards against a server that hangs.
    void WaitForPort(const std::string& portFile) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        auto pause = std::chrono::milliseconds(5);
        while (m_port == 0) {
            std::ifstream in(portFile);
            if (in >> m_port && m_port > 0) return;
            m_port = 0;
            int st = 0;
            if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_pid = -1;
                ADD_FAILURE() << "test authority tsa_server.py exited (status " << st
                              << ") before it published its port in " << portFile;
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "test authority tsa_server.py did not publish its port in " << portFile << " within "
                              << kGuardSeconds << " s";
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(100));
        }
    }

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_dir;
    std::string m_log;
};

}  // namespace tsptest
