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
        tree.write("proc/cpuinfo", "processor : 0\n");
        tree.write("sys/class/hwmon/hwmon0/name", "coretemp\n");
        tree.write("sys/class/hwmon/hwmon0/temp1_input", "55000\n");
        // A label with every character the text format must escape.
        tree.write("sys/class/hwmon/hwmon0/temp1_label", "Core \"0\" \\ A\nB\n");
        tree.write("sys/class/hwmon/hwmon0/temp2_input", "91000\n");
    }
    // A configuration over the fixture; `extra` adds keys (with a leading comma).
    std::string config(const std::string &token, const std::string &extra = "",
                       const char *name = "agent.json")
    {
        const auto path =
            tree.write(name, R"({"token": ")" + token + R"(", "services": [], "procRoot": ")" +
                                 (tree.root() / "proc").string() + R"(", "sysRoot": ")" +
                                 (tree.root() / "sys").string() + R"(", "rootPath": "/dev")" + extra + "}");
        chmod(path.c_str(), 0600);
        return path.string();
    }
    std::unique_ptr<AgentProcess> start(const std::string &configPath)
    {
        return std::make_unique<AgentProcess>(std::vector<std::string>{"--config", configPath, "--port", "0"},
                                              tree.root() / "agent.log");
    }
    // Runs openssl; the certificates live as long as the fixture.
    void openssl(const std::string &arguments)
    {
        const std::string command =
            "cd '" + tree.root().string() + "' && openssl " + arguments + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A throw-away CA `ca` and a certificate for host.test signed by it, as <ca>.pem, <ca>-host.pem/.key.
    void makePair(const std::string &ca)
    {
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
        openssl("req -x509" + ec + "-days 2 -subj /CN=" + ca + " -keyout " + ca + ".key -out " + ca + ".pem" +
                " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
        openssl("req" + ec + "-subj /CN=host.test -keyout " + ca + "-host.key -out " + ca + "-host.csr");
        tree.write("san.ext", "subjectAltName=DNS:host.test\n");
        openssl("x509 -req -in " + ca + "-host.csr -CA " + ca + ".pem -CAkey " + ca +
                ".key -CAcreateserial -days 2" + " -extfile san.ext -out " + ca + "-host.pem");
    }
    std::string tls(const std::string &certificate, const std::string &key)
    {
        return R"(, "tls": {"certificate": ")" + (tree.root() / certificate).string() + R"(", "key": ")" +
               (tree.root() / key).string() + R"("})";
    }
    std::string path(const std::string &name) const { return (tree.root() / name).string(); }
};

std::string url(const AgentProcess &agent, const char *path = "/metrics")
{
    return "http://127.0.0.1:" + std::to_string(agent.port()) + path;
}

// Waits for the `count`th copy of a line in the agent's output (a reload is applied asynchronously).
bool waitForOutput(AgentProcess &agent, const std::string &text, int count = 1)
{
    for (int i = 0; i < 100; std::this_thread::sleep_for(50ms), ++i) {
        const auto out = agent.output();
        int found = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++found;
        if (found >= count) return true;
    }
    return false;
}

} // namespace

TEST(AgentProcess, RefusedStartsSayWhyWithoutTheToken)
{
    Fixture f;
    f.tree.write("folder/x", "");
    mkfifo(f.path("fifo.json").c_str(), 0600);
    f.tree.write("bad-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    f.makePair("ca");
    const std::pair<std::string, std::string> cases[] = {
        {f.path("absent.json"), "cannot read the file: No such file or directory"},
        {f.path("folder"), "it is a folder, not a file"},
        {f.path("fifo.json"), "not a regular file"},
        {f.tree.write("nl.json", "{\"token\": \"SECRET-1\nrest\"}").string(), "line 1, column 20"},
        {f.tree.write("tab.json", "{\n\"port\": 9100,\n\"token\": \"SECRET\t2\"}").string(),
         "line 3, column 17"},
        {f.tree.write("open.json", "{\"token\": \"SECRET-3").string(), "not valid JSON"},
        {f.config("SECRET-4", ", \"port\": 0", "port.json"), "from 1 to 65535"},
        {f.config("SECRET-5", f.tls("missing.pem", "ca-host.key"), "nocert.json"),
         "\"tls.certificate\" cannot be read"},
        {f.config("SECRET-6", f.tls("ca-host.pem", "ca.key"), "mismatch.json"),
         "\"tls\" does not name a usable"},
        {f.config("SECRET-7", f.tls("ca-host.pem", "bad-key.pem"), "badkey.json"),
         "\"tls\" does not name a usable"},
    };
    for (const auto &[config, message] : cases) {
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
    }
    // Readable by others: accepted, with a warning that names the cure and not the token.
    const auto open = f.tree.write("open.json", R"({"token": "SECRET-8"})");
    chmod(open.c_str(), 0644);
    AgentProcess check({"--check", "--config", open.string()}, f.path("open.log"));
    EXPECT_EQ(check.waitForExit(5s), 0);
    EXPECT_NE(check.output().find("chmod 600"), std::string::npos) << check.output();
    EXPECT_EQ(check.output().find("SECRET"), std::string::npos);
}

// SIGHUP applies a good file (a token, a certificate pair) and keeps the running configuration when it
// refuses one; over HTTPS only a client that trusts the current pair's CA gets through.
TEST(AgentProcess, HangupReloadsOverHttpsAndKeepsTheOldOnARefusal)
{
    Fixture f;
    f.makePair("ca1");
    f.makePair("ca2");
    auto agent = f.start(f.config("first", f.tls("ca1-host.pem", "ca1-host.key")));
    ASSERT_GT(agent->port(), 0) << agent->output();
    const std::string port = std::to_string(agent->port());
    const auto get = [&](const std::string &token, const std::string &ca) {
        return fetch("https://host.test:" + port + "/metrics", {{"X-Monitor-Token: " + token},
                                                                ca.empty() ? "" : f.path(ca + ".pem"),
                                                                "host.test:" + port + ":127.0.0.1"});
    };
    struct Step {
        const char *name;
        std::string file; // copied over the configuration before SIGHUP ("" for no reload)
        bool applied;
        std::string token, oldToken, trusted, untrusted; // what holds afterwards
    };
    const Step steps[] = {
        {"first pair", "", true, "first", "second", "ca1", "ca2"},
        {"new token and pair", f.config("second", f.tls("ca2-host.pem", "ca2-host.key"), "2.json"), true,
         "second", "first", "ca2", "ca1"},
        {"broken file", f.tree.write("3.json", R"({"token": "BROKEN-SECRET", "port": 0})"), false, "second",
         "first", "ca2", "ca1"},
        {"mismatched pair", f.config("third", f.tls("ca1-host.pem", "ca2-host.key"), "4.json"), false,
         "second", "third", "ca2", "ca1"},
        // A new port is named in the log and waits for a restart; the rest applies.
        {"new port", f.config("third", f.tls("ca2-host.pem", "ca2-host.key") + R"(, "port": 9999)", "5.json"),
         true, "third", "second", "ca2", "ca1"},
    };
    int reloads = 0, refusals = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.file.empty()) {
            std::filesystem::copy_file(step.file, f.path("agent.json"),
                                       std::filesystem::copy_options::overwrite_existing);
            kill(agent->pid(), SIGHUP);
            ASSERT_TRUE(step.applied
                            ? waitForOutput(*agent, "configuration reloaded", ++reloads)
                            : waitForOutput(*agent, "not reloaded, the running one stays", ++refusals))
                << agent->output();
        }
        const auto good = get(step.token, step.trusted);
        EXPECT_EQ(good.status, 200) << good.error;
        EXPECT_NE(good.body.find("\"cpuUsage\""), std::string::npos);
        EXPECT_EQ(get(step.oldToken, step.trusted).status, 401);
        // Not trusted, whether by the other CA or by the system's store: refused with a reason.
        for (const auto &ca : {step.untrusted, std::string()}) {
            const auto refused = get(step.token, ca);
            EXPECT_EQ(refused.status, 0);
            EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
        }
        EXPECT_EQ(fetch(url(*agent), {{"X-Monitor-Token: " + step.token}}).status, 0)
            << "plain HTTP is not served";
    }
    const auto out = agent->output();
    EXPECT_EQ(out.find("BROKEN-SECRET"), std::string::npos);
    const auto restart = out.find("change only when the agent is restarted");
    EXPECT_NE(restart, std::string::npos);
    EXPECT_GT(restart, out.rfind("not reloaded")) << "said for the last file only";
}

TEST(AgentProcess, PrometheusTextMatchesTheJsonReading)
{
    Fixture f;
    auto agent = f.start(
        f.config("t", R"(, "thresholds": {"cpu": {"warning": 10, "critical": 20}, "temperatureC": 90})"));
    ASSERT_GT(agent->port(), 0) << agent->output();
    const FetchOptions bearer{{"Authorization: Bearer t"}};
    const auto prom = fetch(url(*agent, "/metrics/prometheus"), bearer);
    ASSERT_EQ(prom.status, 200) << prom.error;
    EXPECT_EQ(prom.contentType, "text/plain; version=0.0.4; charset=utf-8");
    const auto parsed = checkExposition(prom.body);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error << "\n" << prom.body;
    const auto json = nlohmann::json::parse(fetch(url(*agent), bearer).body);
    const std::pair<const char *, double> figures[] = {
        {"vantor_cpu_usage_ratio", json["cpuUsage"].get<double>() / 100},
        {"vantor_memory_usage_ratio", json["memoryUsage"].get<double>() / 100},
        {"vantor_uptime_seconds", json["uptimeSeconds"]},
        {"vantor_load1", json["loadAverage"]},
        {"vantor_services_total", json["servicesTotal"]},
        {"vantor_memory_used_bytes", json["hardware"]["memory"]["usedBytes"]},
        {"vantor_temperature_celsius{chip=\"coretemp\",sensor=\"Core \\\"0\\\" \\\\ A\\nB\"}", 55},
        {"vantor_temperature_celsius{chip=\"coretemp\",sensor=\"temp2\"}", 91},
        {"vantor_alert{severity=\"critical\",title=\"CPU 负载过高\"}", 1},
        {"vantor_alert{severity=\"warning\",title=\"温度过高\"}", 1},
        {"vantor_agent_build_info{version=\"" VANTOR_AGENT_VERSION "\"}", 1},
    };
    for (const auto &[series, value] : figures) {
        ASSERT_TRUE(parsed.samples.contains(series)) << series << "\n" << prom.body;
        EXPECT_NEAR(parsed.samples.at(series), value, 1e-12 * std::max(1.0, value)) << series;
    }
    EXPECT_EQ(parsed.samples.size(), 13u + 2 + 2 + 1) << prom.body; // figures, sensors, alerts, build
    EXPECT_EQ(fetch(url(*agent, "/metrics/prometheus")).status, 401);
    EXPECT_EQ(fetch(url(*agent, "/metrics/prometheus"), {{"Authorization: Bearer x"}}).status, 401);
}

// A /proc file that would block (a FIFO nobody writes to) fails the reading but never hangs the server,
// and either stop signal still ends the agent at once.
TEST(AgentProcess, BlockingProcFileThenStopSignals)
{
    Fixture f;
    std::filesystem::remove(f.path("proc/meminfo"));
    mkfifo(f.path("proc/meminfo").c_str(), 0600);
    for (const int signal : {SIGTERM, SIGINT}) {
        auto agent = f.start(f.config("t"));
        ASSERT_GT(agent->port(), 0) << agent->output();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(fetch(url(*agent), {{"X-Monitor-Token: t"}, "", "", 3000}).status, 500);
        kill(agent->pid(), signal);
        EXPECT_EQ(agent->waitForExit(2s), 0) << signal;
    }
}
