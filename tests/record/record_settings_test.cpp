// SPDX-License-Identifier: GPL-3.0-or-later
// The [record] group: defaults, good values, and a bad value refused with
// its key and value named.
#include "record/record_settings.h"

#include "common/error.h"
#include "config/configuration.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

using tolvane::Error;
using tolvane::parseRecordSettings;
using tolvane::RecordSettings;

namespace {

using Values = QMap<QString, QString>;

// An empty map yields the defaults: no listen list, no allow list, plain port 21 and no TLS.
// everyoneWarning puts the given port into its text.
TEST(RecordSettings, DefaultsServeEveryoneOnPort21) {
    const RecordSettings s = parseRecordSettings({});
    EXPECT_TRUE(s.listen.empty());
    EXPECT_FALSE(s.allow);
    EXPECT_EQ(s.port, 21);
    EXPECT_FALSE(s.tls);
    EXPECT_TRUE(s.servesEveryone());
    EXPECT_EQ(tolvane::everyoneWarning(21),
              "serving the patient record to every host that can reach port 21; see allow in tolvane.conf");
}

TEST(RecordSettings, GoodValues) {
    const RecordSettings s = parseRecordSettings({{"listen", "127.0.0.1, ::1"},
                                                  {"allow", "10.0.0.0/8,127.0.0.2 , fd00::/8"},
                                                  {"port", "0"},
                                                  {"tls_port", "2121"},
                                                  {"tls_certificate", "/etc/tolvane/cert.pem"},
                                                  {"tls_key", "/etc/tolvane/key.pem"},
                                                  {"tls_client_ca", "/etc/tolvane/ca.pem"}});
    ASSERT_EQ(s.listen.size(), 2u);
    EXPECT_EQ(s.listen[0].text(), "127.0.0.1");
    EXPECT_EQ(s.listen[1].text(), "::1");
    ASSERT_TRUE(s.allow);
    ASSERT_EQ(s.allow->size(), 3u);
    // A bare host in allow is stored as a /32 network.
    EXPECT_EQ((*s.allow)[1].text(), "127.0.0.2/32");
    EXPECT_EQ(s.port, 0);
    ASSERT_TRUE(s.tls);
    EXPECT_EQ(s.tls->port, 2121);
    EXPECT_EQ(s.tls->certificateFile, "/etc/tolvane/cert.pem");
    EXPECT_EQ(s.tls->keyFile, "/etc/tolvane/key.pem");
    EXPECT_EQ(s.tls->clientCaFile, "/etc/tolvane/ca.pem");
    // Port 0 turns the plain side off, as o.plain shows after applyTo, leaving only TLS on 2121.
    EXPECT_FALSE(s.servesEveryone());

    tolvane::RecordService::Options o;
    s.applyTo(o);
    EXPECT_FALSE(o.plain);
    ASSERT_TRUE(o.allow);
    EXPECT_TRUE(o.allow->allows(*tolvane::parseIpAddress("10.9.9.9")));
    EXPECT_FALSE(o.allow->allows(*tolvane::parseIpAddress("127.0.0.1")));
    EXPECT_EQ(o.listen.size(), 2u);
}

TEST(RecordSettings, NarrowedByEitherKeyIsNotEveryone) {
    EXPECT_FALSE(parseRecordSettings({{"listen", "127.0.0.1"}}).servesEveryone());
    EXPECT_FALSE(parseRecordSettings({{"allow", "0.0.0.0/0"}}).servesEveryone());
    EXPECT_FALSE(parseRecordSettings({{"port", "0"}}).servesEveryone());
}

TEST(RecordSettings, BadValueNamesKeyAndValue) {
    // key and value are the pair the error message must quote; when a required key is missing, its
    // value is the empty string.
    struct Case {
        Values values;
        const char* key;
        const char* value;
    };
    // The rows cover a host name or network in listen, host bits set under a prefix, empty items
    // or lists, a wildcard, ports outside 0 to 65535 or not numeric, a misspelt key, a TLS port of
    // 0 or 21, a missing TLS port, certificate or key, and a blank client CA.
    const Case cases[] = {
        {{{"listen", "127.0.0.1, localhost"}}, "listen", "127.0.0.1, localhost"},
        {{{"listen", "10.0.0.0/8"}}, "listen", "10.0.0.0/8"},
        {{{"listen", ""}}, "listen", ""},
        {{{"allow", "10.0.0.1/8"}}, "allow", "10.0.0.1/8"},
        {{{"allow", "10.0.0.0/8,,::1"}}, "allow", "10.0.0.0/8,,::1"},
        {{{"allow", "*"}}, "allow", "*"},
        {{{"allow", ""}}, "allow", ""},
        {{{"port", "65536"}}, "port", "65536"},
        {{{"port", "-1"}}, "port", "-1"},
        {{{"port", "twenty-one"}}, "port", "twenty-one"},
        {{{"alow", "10.0.0.0/8"}}, "alow", "10.0.0.0/8"},
        {{{"tls_port", "0"}, {"tls_certificate", "c"}, {"tls_key", "k"}}, "tls_port", "0"},
        {{{"tls_port", "21"}, {"tls_certificate", "c"}, {"tls_key", "k"}}, "tls_port", "21"},
        {{{"tls_port", "2121"}, {"tls_key", "k"}}, "tls_certificate", ""},
        {{{"tls_port", "2121"}, {"tls_certificate", "c"}}, "tls_key", ""},
        {{{"tls_certificate", "c"}, {"tls_key", "k"}}, "tls_port", ""},
        {{{"tls_port", "2121"}, {"tls_certificate", "c"}, {"tls_key", "k"}, {"tls_client_ca", " "}},
         "tls_client_ca",
         " "},
    };
    for (const Case& c : cases) {
        // For example, the 65536 row expects [record] port = "65536" somewhere in the message.
        const std::string expected = std::string("[record] ") + c.key + " = \"" + c.value + "\"";
        try {
            parseRecordSettings(c.values);
            ADD_FAILURE() << expected << " was taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(RecordSettings, ReadThroughTheConfiguration) {
    // Parses the system text and the user text as two files under a key table of the record keys
    // alone, then reads the record settings from the resulting configuration.
    const auto from = [](const QByteArray& user, const QByteArray& system = {}) {
        return tolvane::recordSettingsFrom(tolvane::config::Configuration::fromFiles(
            tolvane::config::KeyTable({tolvane::recordKeys()}),
            tolvane::config::ConfigFile::parse(QStringLiteral("/etc/t.conf"), system),
            tolvane::config::ConfigFile::parse(QStringLiteral("t.conf"), user)));
    };
    const RecordSettings s = from("[record]\nlisten = 127.0.0.1, ::1\nallow = 127.0.0.2\n");
    ASSERT_EQ(s.listen.size(), 2u);
    ASSERT_TRUE(s.allow);
    EXPECT_EQ(s.allow->size(), 1u);
    // With both files empty, the defaults serve everyone; an allow set only in the system file
    // still narrows the service.
    EXPECT_TRUE(from({}).servesEveryone());
    EXPECT_FALSE(from({}, "[record]\nallow = 10.0.0.0/8\n").servesEveryone());
    // Forms that once served everyone although the file said who may fetch.
    for (const char* bad : {"[record]\nallow = 127.0.0.2, nobody\n", "[Record]\nallow = 127.0.0.1\n",
                            "[records]\nallow = 127.0.0.1\n", "allow = 127.0.0.1\n[record]\n",
                            "[record]\nallow = 127.0.0.1\nallow = 0.0.0.0/0\n", "[record]\nalow = 127.0.0.1\n"}) {
        // Each form must stop the record service entirely, with an error saying so, rather than
        // fall back to defaults: a bad allow item, a wrong-case or misspelt group, a key before
        // any group, a repeated key, and a misspelt key.
        try {
            from(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("The record is not served."), std::string::npos) << e.what();
        }
    }
}

}  // namespace
