// SPDX-License-Identifier: Apache-2.0
#include "GatewayConfig.h"

#include "GatewayMainBaseUnits/IpInterfacesMapping.h"
#include "GatewaySettings.h"
#include "OrvResources/StaticConfigStore.h"
#include "ProgramName.h"
#include "support/ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace OrvPlatform;
using namespace OrvPlatform::Testing;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

ParsedConfig Parse(const std::string& text) {
    return ParseGatewayConfig(text, "x.ini");
}

Lines ProblemsOf(const std::string& text) {
    return Parse(text).problems;
}

bool BeginsWith(const std::string& text, const std::string& beginning) {
    return text.compare(0, beginning.size(), beginning) == 0;
}

TEST(TheShippedFile, HasEveryKeyWithItsDefault) {
    const std::string text = Content(ORV_SHIPPED_CONFIG);
    const ParsedConfig parsed = Parse(text);
    EXPECT_EQ(parsed.problems, Lines{});
    EXPECT_EQ(ShowGatewayConfig(parsed.config), ShowGatewayConfig(GatewayConfig()));
    std::size_t at = 0;
    for (const Setting& setting : Settings()) {
        const std::size_t found =
            text.find("\n" + std::string(setting.key == "file" ? "# " : "") + setting.key + " =", at);
        ASSERT_NE(found, std::string::npos) << setting.section << " " << setting.key;
        at = found;
    }
}

TEST(AConfiguration, MaySetEverything) {
    const ParsedConfig parsed = Parse("[broker]\nhost = ::1\nport = 8883\nsocket =\nusername = me\npassword = a=b:c\n"
                                      "client_id_suffix = -two\nkeep_alive = 60\nmax_outstanding_bytes = 1024\n"
                                      "[interfaces]\nethernet = br-lan\ncellular = ppp0\n"
                                      "[cloud]\nendpoint = cloud.example.com:8443/ping\n"
                                      "[connman]\nbus_address = unix:path=/tmp/bus\n"
                                      "[gateway]\ncontroller = gateway-app\ntopics = /led/+ , /dns/#\n"
                                      "[log]\nsink = file\nlevel = debug,OrvRoute=trace\nfile = /tmp/log\n"
                                      "file_max_bytes = 16384\nfile_count = 1\n");
    EXPECT_EQ(parsed.problems, Lines{});
    const GatewayConfig& config = parsed.config;
    EXPECT_EQ(config.broker.host, "::1");
    EXPECT_EQ(config.broker.port, 8883);
    EXPECT_EQ(config.broker.username, "me");
    EXPECT_EQ(config.broker.password, "a=b:c");
    EXPECT_EQ(config.broker.clientIdSuffix, "-two");
    EXPECT_EQ(config.broker.keepAlive, 60s);
    EXPECT_EQ(config.broker.maxOutstandingBytes, 1024U);
    EXPECT_EQ(config.interfaces.ethernet, "br-lan");
    EXPECT_EQ(config.interfaces.cellular, "ppp0");
    EXPECT_EQ(config.cloud.endpoint, "cloud.example.com:8443/ping");
    EXPECT_EQ(config.connman.busAddress, "unix:path=/tmp/bus");
    EXPECT_EQ(config.gateway.controller, "gateway-app");
    EXPECT_EQ(config.gateway.topics, (Lines{"/led/+", "/dns/#"}));
    EXPECT_EQ(config.log.sink, LogSink::FILE);
    EXPECT_EQ(config.log.levels.Text(), "debug,OrvRoute=trace");
    EXPECT_EQ(config.log.file, "/tmp/log");
    EXPECT_EQ(config.log.fileMaxBytes, 16384U);
    EXPECT_EQ(config.log.fileCount, 1U);
}

TEST(AConfiguration, MayBeEmpty) {
    for (const char* text : {"", "\n\n", "# nothing\n; nothing\n", "\xef\xbb\xbf", "[broker]\n"}) {
        EXPECT_EQ(ProblemsOf(text), Lines{}) << text;
        EXPECT_EQ(ShowGatewayConfig(Parse(text).config), ShowGatewayConfig(GatewayConfig())) << text;
    }
}

TEST(AConfiguration, IsReadWhateverWroteIt) {
    const char* texts[] = {
        "\xef\xbb\xbf[broker]\nport = 7\n",
        "[broker]\r\nport = 7\r\n",
        "[broker]\nport=7",
        "[broker]\n\t port:7 \n",
        "  [broker]  \n  port = 7 ; why\n",
        "\n[broker]\n[log]\n[broker]\nport = 7\n",
    };
    for (const char* text : texts) {
        EXPECT_EQ(ProblemsOf(text), Lines{}) << text;
        EXPECT_EQ(Parse(text).config.broker.port, 7) << text;
    }
}

struct BadValue {
    const char* name;
    std::string section;
    std::string key;
    std::vector<std::string> values;
    std::string report; // after the value
    bool mayHoldAPassword = false;
};

class ABadValue : public testing::TestWithParam<BadValue> {};

TEST_P(ABadValue, IsReportedWithLineValueAndWhatIsValidAndTheDefaultStays) {
    for (const std::string& value : GetParam().values) {
        const ParsedConfig parsed =
            Parse("# a comment\n[" + GetParam().section + "]\n" + GetParam().key + " = " + value + "\n");
        ASSERT_EQ(parsed.problems.size(), 1U) << value;
        const bool isOneWord = value.find(' ') == std::string::npos;
        const bool isShown = value.empty() || (!GetParam().mayHoldAPassword && isOneWord);
        EXPECT_EQ(parsed.problems[0], "x.ini:3: [" + GetParam().section + "] " + GetParam().key + " = " +
                                          (isShown ? "\"" + value + "\"" : "(not shown)") + " is not valid, " +
                                          GetParam().report);
        EXPECT_EQ(ShowGatewayConfig(parsed.config), ShowGatewayConfig(GatewayConfig())) << value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Of, ABadValue,
    testing::Values(
        BadValue{"Host",
                 "broker",
                 "host",
                 {"", "gateway.local", "1.2.3", "a b", "[::1]", "mqtt://me:s3cret@10.0.0.1"},
                 "127.0.0.1 stays in force. Valid: an IPv4 or IPv6 address or localhost",
                 true},
        BadValue{"Port",
                 "broker",
                 "port",
                 {"", "0", "65536", "-1", "+1", "1.0", "0x10", "18 83", "99999999999999999999"},
                 "1883 stays in force. Valid: 1 to 65535",
                 true},
        BadValue{"Socket",
                 "broker",
                 "socket",
                 {"mqtt.sock", "/", "/run/", "/" + std::string(107, 'x')},
                 "it stays unset. Valid: an absolute path of at most 107 bytes, or nothing",
                 true},
        BadValue{"Suffix",
                 "broker",
                 "client_id_suffix",
                 {"a b", "a/b", "%", "%x", "-%p%", std::string(33, 'x')},
                 "-%a-%p-%n stays in force. Valid: up to 32 letters, digits, '-', '_', '.', %a, %p and %n, or "
                 "nothing",
                 true},
        BadValue{"KeepAlive",
                 "broker",
                 "keep_alive",
                 {"4", "3601", "5s"},
                 "5 stays in force. Valid: 5 to 3600 seconds",
                 true},
        BadValue{"Outstanding",
                 "broker",
                 "max_outstanding_bytes",
                 {"1023", "67108865", "1M"},
                 "262144 stays in force. Valid: 1024 to 67108864 bytes",
                 true},
        BadValue{"Ethernet",
                 "interfaces",
                 "ethernet",
                 {"", ".", "..", "a/b", "eth 0", "sixteencharacter"},
                 "eth0 stays in force. Valid: an interface name of 1 to 15 characters, as `ip link` shows it"},
        BadValue{"Cellular",
                 "interfaces",
                 "cellular",
                 {"", "a:b"},
                 "wwan0 stays in force. Valid: an interface name of 1 to 15 characters, as `ip link` shows it"},
        BadValue{
            "Endpoint",
            "cloud",
            "endpoint",
            {"https://cloud", "/path", ":443", "host:", "host:0", "host:65536", "host:x", "ho st", "[::1", "[::1]x"},
            "it stays unset. Valid: host[:port][/path] without a scheme, or nothing",
            true},
        BadValue{"Bus",
                 "connman",
                 "bus_address",
                 {"/run/bus"},
                 "it stays unset. Valid: a D-Bus address such as unix:path=/run/dbus/system_bus_socket, or nothing"},
        BadValue{"Controller",
                 "gateway",
                 "controller",
                 {"/usr/bin/gateway-app", "bin/gateway-app"},
                 "it stays unset. Valid: the file name of a program, without its folder, or nothing"},
        BadValue{"Topics",
                 "gateway",
                 "topics",
                 {"a+", "#/a", "a,b#", "a, ,b"},
                 "/orv/led/+,/orv/apps_control/features/Ent/status/+,/orv/network/wan/inhibit_dns stays in force. "
                 "Valid: topic filters, separated by commas, or nothing"},
        BadValue{"Sink", "log", "sink", {"", "journal"}, "stderr stays in force. Valid: stderr, syslog or file"},
        BadValue{"Level",
                 "log",
                 "level",
                 {"", "loud", "info,", "info,x", "info,A=7"},
                 std::string("info stays in force. Valid: ") + validLogLevels},
        BadValue{"File", "log", "file", {"", "/", "log", "/var/log/"}, "it stays unset. Valid: an absolute path"},
        BadValue{"FileBytes",
                 "log",
                 "file_max_bytes",
                 {"16383", "1073741825"},
                 "1048576 stays in force. Valid: 16384 to 1073741824 bytes"},
        BadValue{"FileCount", "log", "file_count", {"0", "101"}, "3 stays in force. Valid: 1 to 100"}),
    [](const auto& instance) { return instance.param.name; });

TEST(AUnixSocket, TakesThePlaceOfHostAndPort) {
    const ParsedConfig parsed = Parse("[broker]\nhost = 127.0.0.1\nport = 1883\nsocket = /run/orv-broker/mqtt.sock\n");
    EXPECT_EQ(parsed.problems, Lines{});
    EXPECT_EQ(parsed.config.broker.socket, "/run/orv-broker/mqtt.sock");
    const std::string longest = "/" + std::string(106, 'x');
    EXPECT_EQ(Parse("[broker]\nsocket = " + longest + "\n").config.broker.socket, longest);
}

TEST(AUnixSocket, IsReportedWhereHostOrPortSayOtherwise) {
    for (const std::string line : {"host = 192.0.2.1\n", "port = 8883\n"}) {
        const ParsedConfig parsed = Parse("[broker]\nsocket = /run/orv-broker/mqtt.sock\n" + line);
        const std::string place = line == "port = 8883\n" ? "127.0.0.1 port 8883" : "192.0.2.1 port 1883";
        EXPECT_EQ(parsed.problems, Lines{"x.ini: [broker] socket is set: " + place +
                                         " is not used; leave host and port out, or leave socket empty"});
        EXPECT_EQ(parsed.config.broker.socket, "/run/orv-broker/mqtt.sock");
    }
}

TEST(AGoodEndpoint, MayHavePortPathAndNumericAddress) {
    for (const char* endpoint : {"host", "host:1", "host:65535", "host/", "a.b-c_d:443/p/q?r=s&t=%20#u", "192.0.2.1:80",
                                 "[2001:db8::1]", "[::1]:8443/x:y"})
        EXPECT_EQ(Parse(std::string("[cloud]\nendpoint=") + endpoint).config.cloud.endpoint, endpoint);
}

TEST(AnInvisibleCharacter, IsValidInNoText) {
    for (const char* line : {"[broker]\nusername = a\x01",
                             "[broker]\nusername = a\x7f"
                             "b",
                             "[log]\nfile = /a\x1b", "[connman]\nbus_address = unix:\x02"}) {
        EXPECT_EQ(ProblemsOf(line).size(), 1U);
        EXPECT_EQ(ShowGatewayConfig(Parse(line).config), ShowGatewayConfig(GatewayConfig()));
    }
}

TEST(ASecret, IsNeverShown) {
    const ParsedConfig parsed = Parse("[broker]\npassword = s3cret\npassword = s3cret" + std::string(128, 'x'));
    ASSERT_EQ(parsed.problems.size(), 2U);
    EXPECT_EQ(parsed.problems[1], "x.ini:3: [broker] password = (not shown) is not valid, the value before stays in "
                                  "force. Valid: up to 128 bytes without control characters, or nothing");
    const std::string shown = ShowGatewayConfig(parsed.config);
    EXPECT_EQ(shown.find("s3cret"), std::string::npos);
    EXPECT_NE(shown.find("password = (not shown)\n"), std::string::npos);
}

// However the line with it, or the line before it, is spoilt.
TEST(APassword, ThatWentAstrayIsInNoReport) {
    const std::string secret = "s3cret";
    const std::string nul(1, '\0');
    const std::string longEnd(200, 'x');
    for (const std::string& line : {
             "password " + secret,
             "password -> " + secret + "=",
             "password " + secret + "==",
             secret + "==",
             secret,
             secret + " = 1",
             "pass" + secret + " = 1",
             "password = " + secret + longEnd,
             "password = " + secret + nul,
             "password = " + secret + "\x01",
             "pasword = " + secret,
             "PASSWORD = " + secret,
             "host = " + secret,
             "host = me:" + secret + "@10.0.0.1",
             "port = 1883 password = " + secret,
             "username = " + secret + "\x01",
             "client_id_suffix = " + secret + "!",
             "keep_alive = " + secret,
             "max_outstanding_bytes = " + secret,
             "endpoint = me:" + secret + "@cloud",
             "ethernet = eth0 password = " + secret,
             "sink = stderr password " + secret,
             "[" + secret,
             "[" + secret + "]",
             "[password = " + secret,
         }) {
        for (const std::string before : {"", "[broker]\n", "[cloud]\n", "[interfaces]\n", "[log]\n", "[nowhere]\n"}) {
            const ParsedConfig parsed = Parse(before + line + "\n");
            EXPECT_FALSE(parsed.problems.empty()) << before << line;
            for (const std::string& problem : parsed.problems)
                EXPECT_EQ(problem.find(secret), std::string::npos) << problem;
        }
    }
}

TEST(AFileOfNonsense, IsReportedInFewLines) {
    std::string text = "[broker]\n";
    for (int line = 0; line < 60; ++line)
        text += "nonsense\n";
    const Lines problems = ProblemsOf(text + "[log]\nsink = file\n");
    ASSERT_EQ(problems.size(), 52U);
    EXPECT_EQ(problems[49], "x.ini:51: the line is neither a section, a comment nor key = value, ignored");
    EXPECT_EQ(problems[50], "x.ini: 10 more faults are not listed");
    EXPECT_TRUE(BeginsWith(problems[51], "x.ini: [log] sink = file needs a file")) << problems[51];
}

struct Fault {
    const char* name;
    std::string text;
    Lines problems;
};

class AFault : public testing::TestWithParam<Fault> {};

TEST_P(AFault, IsReportedWithItsLine) {
    EXPECT_EQ(ProblemsOf(GetParam().text), GetParam().problems);
}

constexpr const char* brokerKeys =
    " Valid: host, port, socket, username, password, client_id_suffix, keep_alive, max_outstanding_bytes";

INSTANTIATE_TEST_SUITE_P(
    Of, AFault,
    testing::Values(
        Fault{"MisspeltKey",
              "[broker]\nprot = 1\n",
              {std::string("x.ini:2: [broker] has no such key, ignored; did you mean \"port\"?") + brokerKeys}},
        Fault{"UpperCaseKey",
              "[broker]\nPORT = 1\n",
              {std::string("x.ini:2: [broker] has no such key, ignored; did you mean \"port\"?") + brokerKeys}},
        Fault{"StrangeKey",
              "[broker]\ncolour = 1\n",
              {std::string("x.ini:2: [broker] has no such key, ignored.") + brokerKeys}},
        Fault{"StrangeKeyOfTheConnectionManager",
              "[connman]\nscripted = true\n",
              {"x.ini:2: [connman] has no such key, ignored. Valid: bus_address"}},
        Fault{"KeyOfAnotherSection",
              "[broker]\nendpoint = x\n",
              {std::string("x.ini:2: [broker] has no such key, ignored; endpoint belongs in [cloud].") + brokerKeys}},
        Fault{"MisspeltSection",
              "[brokr]\nport = 1\nnonsense = 1\n[broker]\nport = 2\n",
              {"x.ini:1: there is no such section, what it holds is ignored; did you mean \"broker\"? Valid: broker, "
               "interfaces, cloud, connman, gateway, log"}},
        Fault{
            "StrangeSection",
            "[colours]\nport = 1\n",
            {"x.ini:1: there is no such section, what it holds is ignored. Valid: broker, interfaces, cloud, connman, "
             "gateway, log"}},
        Fault{"OpenSection",
              "[broker\nport = 1\n",
              {"x.ini:1: a section without its closing bracket; what follows is ignored up to the next section"}},
        Fault{"NoSection",
              "port = 1\n[broker]\n",
              {"x.ini:1: a setting before the first section, ignored. Valid sections: broker, interfaces, cloud, "
               "connman, gateway, log"}},
        Fault{"NoValue",
              "[broker]\nport\nport = 1\n",
              {"x.ini:2: the line is neither a section, a comment nor key = value, ignored"}},
        Fault{"LastLineWithoutValue",
              "[broker]\nport",
              {"x.ini:2: the line is neither a section, a comment nor key = value, ignored"}},
        Fault{"GivenTwice",
              "[broker]\nport = 1\n\nport = 2\n",
              {"x.ini:4: [broker] port was set in line 2 already; the later value counts"}},
        Fault{"NulByte",
              std::string("[broker]\nport = 1\0\n", 19),
              {"x.ini:2: the line holds NUL bytes and is ignored; the file must be plain text"}},
        Fault{"FileWithoutPath",
              "[log]\nsink = file\n",
              {"x.ini: [log] sink = file needs a file; stderr stays in force. Set file = /path/of/the/log in [log]"}},
        Fault{
            "OneInterface",
            "[interfaces]\ncellular = eth0\n",
            {"x.ini: [interfaces] ethernet and cellular are both eth0; without two there is nothing to fail over to"}},
        Fault{
            "TerminalEscape",
            "[log]\nsink = \x1b[2J\n",
            {"x.ini:2: [log] sink = \"\\x1b[2J\" is not valid, stderr stays in force. Valid: stderr, syslog or file"}}),
    [](const auto& instance) { return instance.param.name; });

TEST(AFaultyConfiguration, KeepsWhatIsRightInIt) {
    const ParsedConfig parsed = Parse("[broker]\nport = 1\nport = 2\nhost = ?\nkeep_alive = 9\n");
    EXPECT_EQ(parsed.problems.size(), 2U);
    EXPECT_EQ(parsed.config.broker.port, 2);
    EXPECT_EQ(parsed.config.broker.keepAlive, 9s);
}

TEST(ALongLine, IsReportedNotSplit) {
    for (const std::size_t length : {std::size_t{199}, std::size_t{1024 * 1024}}) {
        const std::string line = "host = " + std::string(length - 7, '1');
        const ParsedConfig parsed = Parse("[broker]\n" + line + "\nport = 7\n");
        ASSERT_EQ(parsed.problems.size(), 1U);
        EXPECT_EQ(parsed.problems[0],
                  "x.ini:2: the line has " + std::to_string(length) + " bytes and is ignored; at most 198 are valid");
        EXPECT_EQ(parsed.config.broker.port, 7);
    }
}

TEST(ALongLine, IsReadUpToTheMostBytes) {
    const std::string endpoint(198 - 9, 'a');
    EXPECT_EQ(Parse("[cloud]\nendpoint=" + endpoint + "\n").config.cloud.endpoint, endpoint);
    EXPECT_EQ(ProblemsOf("#" + std::string(1024 * 1024, 'x') + "\n"), Lines{});
}

class AConfigurationFile : public testing::Test {
protected:
    TemporaryFolder folder;
};

TEST_F(AConfigurationFile, IsRead) {
    const LoadedConfig loaded = ReadGatewayConfig(folder.Write("x.ini", "[broker]\nport = 7\n"), false);
    EXPECT_EQ(loaded.problems, Lines{});
    EXPECT_EQ(loaded.notes, Lines{"Settings read from " + folder.Path("x.ini")});
    EXPECT_EQ(loaded.config.broker.port, 7);
}

TEST_F(AConfigurationFile, ThatIsMissingIsAProblemOnlyWhenItWasAskedFor) {
    const LoadedConfig byDefault = ReadGatewayConfig(folder.Path("x.ini"), true);
    EXPECT_EQ(byDefault.problems, Lines{});
    EXPECT_EQ(byDefault.notes, Lines{folder.Path("x.ini") + " does not exist; the defaults are in force"});
    const LoadedConfig named = ReadGatewayConfig(folder.Path("x.ini"), false);
    EXPECT_EQ(named.problems, Lines{folder.Path("x.ini") +
                                    ": cannot be read (No such file or directory); the defaults are in force. Name a "
                                    "readable file in ORV_GATEWAY_CONFIG, or unset it to use /etc/orv/gateway.ini"});
}

TEST_F(AConfigurationFile, ThatIsNoneIsAProblem) {
    for (const bool mayBeMissing : {true, false}) {
        const LoadedConfig loaded = ReadGatewayConfig(folder.Path(""), mayBeMissing);
        ASSERT_EQ(loaded.problems.size(), 1U);
        EXPECT_TRUE(BeginsWith(loaded.problems[0], folder.Path("") + ": cannot be read (Is a directory);"));
    }
    const std::string huge = folder.Write("huge.ini", std::string(1025 * 1024, '\n'));
    EXPECT_TRUE(BeginsWith(ReadGatewayConfig(huge, false).problems.at(0), huge + ": cannot be read (File too large);"));
}

TEST_F(AConfigurationFile, ThatOthersMayReadIsWarnedOfWhenItHoldsAPassword) {
    const std::string path = folder.Write("x.ini", "[broker]\npassword = s3cret\n");
    const auto warnings = [&](mode_t mode) {
        ::chmod(path.c_str(), mode);
        const LoadedConfig loaded = ReadGatewayConfig(path, false);
        EXPECT_EQ(loaded.problems, Lines{});
        return loaded.warnings;
    };
    const Lines told{path + " holds a password, and every user of this machine may read it; chmod 640 with the "
                            "applications' group, or chmod 600"};
    EXPECT_EQ(warnings(0644), told);
    EXPECT_EQ(warnings(0604), told);
    EXPECT_EQ(warnings(0640), Lines{});
    EXPECT_EQ(warnings(0600), Lines{});
    folder.Write("x.ini", "[broker]\nusername = me\n");
    EXPECT_EQ(warnings(0644), Lines{});
}

TEST_F(AConfigurationFile, ThatOthersMayChangeIsWarnedOf) {
    const std::string path = folder.Write("x.ini", "");
    for (const mode_t mode : {0602, 0666}) {
        ::chmod(path.c_str(), mode);
        EXPECT_EQ(ReadGatewayConfig(path, false).warnings,
                  Lines{path + " may be changed by every user of this machine; chmod o-w"});
    }
    ::chmod(path.c_str(), 0664);
    EXPECT_EQ(ReadGatewayConfig(path, false).warnings, Lines{});
}

TEST_F(AConfigurationFile, ThatIsAPipeDoesNotHoldTheStartUp) {
    ASSERT_EQ(::mkfifo(folder.Path("x.ini").c_str(), 0600), 0);
    EXPECT_EQ(ReadGatewayConfig(folder.Path("x.ini"), false).config.broker.port, 1883);
}

TEST_F(AConfigurationFile, IsClosedAfterwards) {
    const std::string path = folder.Write("x.ini", "");
    const auto nextDescriptor = [] {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(descriptor);
        return descriptor;
    };
    const int before = nextDescriptor();
    ReadGatewayConfig(path, false);
    EXPECT_EQ(nextDescriptor(), before);
}

class TheSettingsOfAProcess : public AConfigurationFile {
protected:
    static Ended Asked(const std::string& path, const std::function<void()>& body) {
        return RunInChild({{"ORV_GATEWAY_CONFIG", path}}, body);
    }
};

TEST_F(TheSettingsOfAProcess, ComeFromTheFileThatTheEnvironmentNames) {
    const Ended ended =
        Asked(folder.Write("x.ini", "[interfaces]\nethernet = a\ncellular = b\n[cloud]\nendpoint = c\n"), [] {
            const auto& interfaces = GatewayMainBaseUnits::IpInterfacesMapping::GetInstance();
            const auto store = OrvResources::CreateStaticConfigStore();
            std::fprintf(stderr, "%s %s %s|%s|%s\n", interfaces.GetInterfaceName("Ethernet").c_str(),
                         interfaces.GetInterfaceName("Cellular").c_str(), store->GetValue(0).c_str(),
                         interfaces.GetInterfaceName("ethernet").c_str(), store->GetValue(1).c_str());
        });
    EXPECT_EQ(ended.Lines(), Lines{"a b c||"});
}

TEST_F(TheSettingsOfAProcess, ComeFromTheGatewaysFileWhenTheEnvironmentNamesNone) {
    const auto printNotes = [] {
        const auto& loaded = LoadedGatewayConfig();
        for (const std::string& text : loaded.notes)
            std::fprintf(stderr, "%s\n", text.c_str());
        for (const std::string& text : loaded.problems)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    const Ended empty = Asked("", printNotes);
    const Ended unset = Asked("", [&] {
        ::unsetenv("ORV_GATEWAY_CONFIG");
        printNotes();
    });
    // Whether this machine has such a file or not.
    EXPECT_NE(empty.standardError.find("/etc/orv/gateway.ini"), std::string::npos) << empty.standardError;
    EXPECT_EQ(unset.standardError, empty.standardError);
}

TEST_F(TheSettingsOfAProcess, AreTheDefaultsWhereTheFileIsSilent) {
    const Ended ended = Asked(folder.Write("x.ini", ""), [] {
        const auto& interfaces = GatewayMainBaseUnits::IpInterfacesMapping::GetInstance();
        std::fprintf(stderr, "%s %s %s|\n", interfaces.GetInterfaceName("Ethernet").c_str(),
                     interfaces.GetInterfaceName("Cellular").c_str(),
                     OrvResources::CreateStaticConfigStore()->GetValue(0).c_str());
    });
    EXPECT_EQ(ended.Lines(), Lines{"eth0 wwan0 |"});
}

class TheEnvironment : public AConfigurationFile {
protected:
    /// What a process with these variables says of its suffix and controller, and of what is wrong with them.
    Lines Made(const std::string& variable, const std::string& value) const {
        const std::string path =
            folder.Write("x.ini", "[broker]\nclient_id_suffix = -file\n[gateway]\ncontroller = file\n");
        return RunInChild({{"ORV_GATEWAY_CONFIG", path}, {variable, value}},
                          [] {
                              const auto& config = Config();
                              std::fprintf(stderr, "%s %s\n", config.broker.clientIdSuffix.c_str(),
                                           config.gateway.controller.c_str());
                          })
            .Lines();
    }

    const std::string notice =
        "info [GatewayConfig] [gateway] controller is file: what this program, "
        "orv-platform-config-tests, orders from the connection manager or publishes for the whole "
        "gateway is dropped";
};

TEST_F(TheEnvironment, HasTheLastWordOnSuffixAndController) {
    EXPECT_EQ(Made("ORV_CLIENT_ID_SUFFIX", "-mine"), (Lines{notice, "-mine file"}));
    EXPECT_EQ(Made("ORV_GATEWAY_CONTROLLER", "orv-platform-config-tests"), Lines{"-file orv-platform-config-tests"});
}

TEST_F(TheEnvironment, MayTakeSuffixAndControllerAway) {
    EXPECT_EQ(Made("ORV_CLIENT_ID_SUFFIX", ""), (Lines{notice, " file"}));
    EXPECT_EQ(Made("ORV_GATEWAY_CONTROLLER", ""), Lines{"-file "});
}

TEST_F(TheEnvironment, IsReportedWhereItIsWrongAndTheFileCounts) {
    EXPECT_EQ(Made("ORV_CLIENT_ID_SUFFIX", "a b"),
              (Lines{"error [GatewayConfig] ORV_CLIENT_ID_SUFFIX: \"a b\" is not valid, ignored. Valid: up to 32 "
                     "letters, digits, '-', '_', '.', %a, %p and %n, or nothing",
                     notice, "-file file"}));
}

TEST(TheNameOfTheProgram, IsThatOfItsFileWhateverItIsCalled) {
    const Ended ended = RunInChild({}, [] {
        char otherName[] = "other";
        program_invocation_short_name = otherName;
        ::prctl(PR_SET_NAME, otherName);
        std::fprintf(stderr, "%s\n", ProgramName().c_str());
    });
    EXPECT_EQ(ended.Lines(), Lines{"orv-platform-config-tests"});
}

TEST(TheNameOfTheProgram, OutlivesTheReplacementOfItsFile) {
    EXPECT_EQ(ProgramNameOf("/usr/bin/gateway-app (deleted)"), "gateway-app");
    EXPECT_EQ(ProgramNameOf("/usr/bin/ (deleted)"), " (deleted)");
    EXPECT_EQ(ProgramNameOf("gateway-app"), "gateway-app");
}

TEST_F(TheSettingsOfAProcess, AreWarnedOfInTheLog) {
    const std::string path = folder.Write("x.ini", "[broker]\npassword = s3cret\n");
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(Asked(path, [] { Config(); }).Lines(),
              Lines{"warning [GatewayConfig] " + path +
                    " holds a password, and every user of this machine may read it; chmod 640 with the applications' "
                    "group, or chmod 600"});
    const std::string quiet = folder.Write("y.ini", "[broker]\npassword = s3cret\n[log]\nlevel = error\n");
    ::chmod(quiet.c_str(), 0644);
    EXPECT_EQ(Asked(quiet, [] { Config(); }).Lines(), Lines{});
}

TEST_F(TheSettingsOfAProcess, AreReportedOnceWhenTheyAreWrongAlsoWithoutALogger) {
    const std::string path = folder.Write("x.ini", "[broker]\nport = 0\n");
    const Ended ended = Asked(path, [] {
        Config();
        std::fprintf(stderr, "%d\n", Config().broker.port);
    });
    EXPECT_EQ(ended.Lines(),
              (Lines{"error [GatewayConfig] " + path +
                         ":2: [broker] port = (not shown) is not valid, 1883 stays in force. Valid: 1 to 65535",
                     "1883"}));
}

TEST_F(TheSettingsOfAProcess, AreReportedOnStandardErrorAlsoWhenTheLogIsOff) {
    const std::string path = folder.Write("x.ini", "[log]\nlevel = off\nsinks = file\n");
    const Ended ended = Asked(path, [] { Config(); });
    EXPECT_EQ(ended.Lines(), Lines{path + ":3: [log] has no such key, ignored; did you mean \"sink\"? Valid: sink, "
                                          "level, file, file_max_bytes, file_count"});
}

} // namespace
