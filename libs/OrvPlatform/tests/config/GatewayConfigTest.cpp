// SPDX-License-Identifier: Apache-2.0
// What a text of settings says, and which values are valid.
#include "config/GatewayConfig.h"

#include "config/GatewaySettings.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

using namespace OrvPlatform;
using OrvPlatform::Testing::Content;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

ParsedConfig Parse(const std::string& text) {
    return ParseGatewayConfig(text, "x.ini");
}

Lines ProblemsOf(const std::string& text) {
    return Parse(text).problems;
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

TEST(AConfiguration, MayHoldCommentsBehindABlank) {
    const auto userOf = [](const std::string& line) {
        return Parse("[broker]\n" + line + "\n").config.broker.username;
    };
    EXPECT_EQ(userOf("username = a;b"), "a;b");
    EXPECT_EQ(userOf("username = a ;b"), "a");
    EXPECT_EQ(userOf("username = a\t; b ; c"), "a");
    EXPECT_EQ(userOf("username =;a"), ";a");
    EXPECT_EQ(userOf("username = ;a"), "");
    EXPECT_EQ(userOf("username = a # b"), "a # b");
    EXPECT_EQ(userOf("username : a = b : c"), "a = b : c");
    const std::string noSetting = "x.ini:2: the line is neither a section, a comment nor key = value, ignored";
    EXPECT_EQ(ProblemsOf("[broker]\nusername ; = a\n"), Lines{noSetting});
}

TEST(APassword, IsAllThatStandsBehindTheSign) {
    const auto passwordOf = [](const std::string& line) {
        return Parse("[broker]\n" + line + "\n").config.broker.password;
    };
    EXPECT_EQ(passwordOf("password = s3cret ;:=#"), "s3cret ;:=#");
    EXPECT_EQ(passwordOf(" password=;s "), ";s");
    const std::string longest(128, ';');
    EXPECT_EQ(passwordOf("password = " + std::string(200, ' ') + longest), longest);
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
                 std::string("info stays in force. Valid: ") + VALID_LOG_LEVELS},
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

} // namespace
