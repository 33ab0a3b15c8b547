// SPDX-License-Identifier: MIT
// The real agent over loopback: refused starts, reloads on SIGHUP, HTTPS, the Prometheus text, stops.

#include "AgentProcess.h"
#include "PromCheck.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

struct Fixture {
    TempTree tree;
    Fixture()
    {
        tree.write("proc/stat", "cpu 300 0 100 600 0 0 0 0 0 0\n");
        tree.write("proc/meminfo", "MemTotal: 4000 kB\nMemFree: 100 kB\nMemAvailable: 1000 kB\n");
        tree.write("proc/uptime", "86400.25 1000.00\n");
        tree.write("proc/loadavg", "0.75 0.5 0.25 1/99 7\n");
        tree.write("sys/class/hwmon/hwmon0/name", "coretemp\n");
        tree.write("sys/class/hwmon/hwmon0/temp1_input", "91000\n");
        // A label with every character the text format must escape.
        tree.write("sys/class/hwmon/hwmon0/temp1_label", "Core \"0\" \\ A\nB\n");
    }
    std::string path(const std::string &name) const { return (tree.root() / name).string(); }
    // A configuration over the fixture; `extra` adds keys (with a leading comma).
    std::string config(const std::string &token, const std::string &extra = "",
                       const char *name = "agent.json")
    {
        const auto file = tree.write(name, R"({"token": ")" + token + R"(", "services": [], "procRoot": ")" +
                                               path("proc") + R"(", "sysRoot": ")" + path("sys") +
                                               R"(", "rootPath": "/dev")" + extra + "}");
        chmod(file.c_str(), 0600);
        return file.string();
    }
    // A self-signed certificate for 127.0.0.1, <name>.pem, and its key, <name>.key; clients trust it as its
    // own CA.
    void makePair(const std::string &name)
    {
        const std::string command = "cd '" + path("") + "' && openssl req -x509 -newkey ec -pkeyopt " +
                                    "ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 -addext " +
                                    "subjectAltName=IP:127.0.0.1 -keyout " + name + ".key -out " + name +
                                    ".pem 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string tls(const std::string &certificate, const std::string &key)
    {
        return R"(, "tls": {"certificate": ")" + path(certificate) + R"(", "key": ")" + path(key) + R"("})";
    }
};

std::string url(const AgentProcess &agent, const char *path = "/metrics", const char *scheme = "http")
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(agent.port) + path;
}

} // namespace

TEST(AgentProcess, RefusedStartsSayWhyWithoutTheToken)
{
    Fixture f;
    f.tree.write("folder/x", "");
    mkfifo(f.path("fifo.json").c_str(), 0600);
    f.tree.write("bad.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const std::pair<std::string, std::string> cases[] = {
        {f.path("absent.json"), "cannot read the file: No such file or directory"},
        {f.path("folder"), "it is a folder, not a file"},
        {f.path("fifo.json"), "not a regular file"}, // and read without waiting for a writer
        {f.tree.write("big.json", std::string(2 << 20, ' ')).string(), "it is too large"},
        {f.tree.write("tab.json", "{\n\n\"token\": \"SECRET\t2\"}").string(), "line 3, column 17"},
        {f.config("SECRET-3", f.tls("no.pem", "no.key"), "3.json"), "\"tls.certificate\" cannot be read"},
        {f.config("SECRET-4", f.tls("bad.key", "bad.key"), "4.json"), "\"tls\" does not name a usable"},
    };
    for (const auto &[config, message] : cases)
        for (const bool check : {true, false}) {
            AgentProcess agent(check ? std::vector<std::string>{"--check", "--config", config}
                                     : std::vector<std::string>{"--config", config, "--port", "0"},
                               f.path("refused.log"));
            EXPECT_EQ(agent.waitForExit(5s), 78) << config;
            const auto out = agent.output();
            EXPECT_NE(out.find(config + ": "), std::string::npos) << out;
            EXPECT_NE(out.find(message), std::string::npos) << out;
            EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
        }
    // Readable by others: accepted, with a warning that names the cure and not the token.
    const auto open = f.tree.write("open.json", R"({"token": "SECRET-5"})");
    chmod(open.c_str(), 0644);
    AgentProcess check({"--check", "--config", open.string()}, f.path("open.log"));
    EXPECT_EQ(check.waitForExit(5s), 0);
    EXPECT_NE(check.output().find("chmod 600"), std::string::npos) << check.output();
    EXPECT_EQ(check.output().find("SECRET"), std::string::npos);
}

// SIGHUP applies a good file (a token, a certificate pair) and keeps the running configuration when it
// refuses one; over HTTPS only a client that trusts the current certificate gets through. SIGINT stops it.
TEST(AgentProcess, HangupReloadsOverHttpsAndKeepsTheOldOnARefusal)
{
    Fixture f;
    f.makePair("a");
    f.makePair("b");
    AgentProcess agent({"--config", f.config("t1", f.tls("a.pem", "a.key")), "--port", "0"},
                       f.path("agent.log"));
    ASSERT_GT(agent.port, 0) << agent.output();
    const char *reloaded = "configuration reloaded", *kept = "not reloaded, the running one stays";
    // The file copied over the configuration before SIGHUP ("" for none), what the log then says, and what
    // holds afterwards: the token, the one no longer valid, and the certificate served.
    const std::tuple<std::string, const char *, std::string, std::string, std::string> steps[] = {
        {"", "", "t1", "t2", "a"},
        {f.config("t2", f.tls("b.pem", "b.key"), "2.json"), reloaded, "t2", "t1", "b"},
        {f.tree.write("3.json", R"({"token": "BROKEN-SECRET", "port": 0})").string(), kept, "t2", "t1", "b"},
        {f.config("t3", f.tls("a.pem", "b.key"), "4.json"), kept, "t2", "t3", "b"},
        // A new port is named in the log and waits for a restart; the rest applies.
        {f.config("t3", f.tls("b.pem", "b.key") + R"(, "port": 9999)", "5.json"), reloaded, "t3", "t2", "b"},
    };
    const auto get = [&](const std::string &token, const std::string &ca) {
        return fetch(url(agent, "/metrics", "https"), {"X-Monitor-Token: " + token}, f.path(ca + ".pem"));
    };
    for (const auto &[file, logged, token, oldToken, served] : steps) {
        SCOPED_TRACE(file);
        if (!file.empty()) {
            std::filesystem::copy_file(file, f.path("agent.json"),
                                       std::filesystem::copy_options::overwrite_existing);
            const auto before = agent.output().size();
            kill(agent.pid, SIGHUP);
            ASSERT_TRUE(waitUntil([&, &logged = logged] {
                return agent.output().find(logged, before) != std::string::npos;
            })) << agent.output();
        }
        const auto good = get(token, served);
        EXPECT_EQ(good.status, 200) << good.error;
        EXPECT_EQ(get(oldToken, served).status, 401);
        const auto untrusted = get(token, served == "a" ? "b" : "a");
        EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.status;
        EXPECT_EQ(fetch(url(agent), {"X-Monitor-Token: " + token}).status, 0) << "plain HTTP is not served";
    }
    const auto out = agent.output();
    EXPECT_EQ(out.find("BROKEN-SECRET"), std::string::npos);
    const auto restart = out.find("change only when the agent is restarted");
    EXPECT_NE(restart, std::string::npos);
    EXPECT_GT(restart, out.rfind("not reloaded")) << "said for the last file only";
    kill(agent.pid, SIGINT);
    EXPECT_EQ(agent.waitForExit(2s), 0);
}

// The Prometheus text is well-formed, escapes a sensor's label and agrees with the JSON reading. Then a
// /proc file that would block (a FIFO nobody writes to) fails the reading but never hangs the server,
// and SIGTERM still ends the agent at once.
TEST(AgentProcess, PrometheusTextThenABlockingProcFile)
{
    Fixture f;
    const auto config =
        f.config("t", R"(, "thresholds": {"cpu": {"warning": 10, "critical": 20}, "temperatureC": 90},
            "checks": {"failedUnits": false, "clockSync": false, "rebootRequired": false})"); // this
                                                                                              // machine's
                                                                                              // state
    AgentProcess agent({"--config", config, "--port", "0"}, f.path("agent.log"));
    ASSERT_GT(agent.port, 0) << agent.output();
    const auto prom = fetch(url(agent, "/metrics/prometheus"), {"Authorization: Bearer t"});
    ASSERT_EQ(prom.status, 200) << prom.error;
    EXPECT_EQ(prom.contentType, "text/plain; version=0.0.4; charset=utf-8");
    const auto parsed = checkExposition(prom.body);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error << "\n" << prom.body;
    const auto json = nlohmann::json::parse(fetch(url(agent), {"Authorization: Bearer t"}).body);
    const std::pair<const char *, double> figures[] = {
        {"vantor_cpu_usage_ratio", json["cpuUsage"].get<double>() / 100},
        {"vantor_temperature_celsius{chip=\"coretemp\",sensor=\"Core \\\"0\\\" \\\\ A\\nB\"}", 91},
        {"vantor_alert{severity=\"critical\",title=\"CPU 负载过高\"}", 1},
        {"vantor_alert{severity=\"warning\",title=\"温度过高\"}", 1},
    };
    for (const auto &[series, value] : figures)
        EXPECT_DOUBLE_EQ(parsed.samples.contains(series) ? parsed.samples.at(series) : NAN, value) << series;
    EXPECT_EQ(parsed.samples.size(), 13u + 1 + 2 + 1) << prom.body; // figures, sensor, alerts, build

    std::filesystem::remove(f.path("proc/meminfo"));
    mkfifo(f.path("proc/meminfo").c_str(), 0600);
    for (int i = 0; i < 2; ++i) // the first did not hang the server
        EXPECT_EQ(fetch(url(agent), {"X-Monitor-Token: t"}).status, 500);
    kill(agent.pid, SIGTERM);
    EXPECT_EQ(agent.waitForExit(2s), 0);
}
