// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "baresip_messages.h"

namespace standin {
namespace {

// Parse failures are reported without stopping the test, and the text is attached to the message.
// A document that is not an object yields an empty QJsonObject, so the size check then fails.
QJsonObject Parsed(const std::string& json) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Whatever the text, a command stays one JSON object with that text as its value.
TEST(BaresipMessages, CommandsAreJsonWhateverTheText) {
    // The params include quotes, a backslash, a newline, text that would close the object and open
    // another, UTF-8 "ü", and an embedded NUL. The NUL needs the explicit length of 8 to be kept.
    const std::string params[] = {
        "sip:echo123@127.0.0.1:5070", "a\"b", "back\\slash", "line\nbreak", "}{\"command\":\"quit\"", "J\xC3\xBCrgen",
        std::string("nul\0byte", 8)};
    for (const auto& p : params) {
        const std::string json = EncodeBaresipCommand("dial", p, "7");
        const QJsonObject object = Parsed(json);
        // Exactly three keys proves no injected text added a key of its own.
        EXPECT_EQ(object.size(), 3) << json;
        EXPECT_EQ(object.value("command").toString().toStdString(), "dial");
        EXPECT_EQ(object.value("params").toString().toStdString(), p) << json;
        EXPECT_EQ(object.value("token").toString().toStdString(), "7");
    }
    // Empty params leave the key out entirely rather than writing an empty string.
    const QJsonObject bare = Parsed(EncodeBaresipCommand("hangup", "", "8"));
    EXPECT_FALSE(bare.contains("params"));
    EXPECT_EQ(bare.value("command").toString(), QStringLiteral("hangup"));
}

// The ok flag, data and token are copied as given, and a reply with no token decodes to an empty
// one.
TEST(BaresipMessages, Responses) {
    const auto ok =
        DecodeBaresipMessage(R"({"response":true,"ok":true,"data":"setting current call: x\n","token":"12"})");
    EXPECT_EQ(ok.kind, BaresipMessage::Kind::Response);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.data, "setting current call: x\n");
    EXPECT_EQ(ok.token, "12");
    const auto failed = DecodeBaresipMessage(R"({"response":true,"ok":false,"data":"Invalid argument"})");
    EXPECT_EQ(failed.kind, BaresipMessage::Kind::Response);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.token, "");
}

// "outgoing" in direction sets outgoing, and "incoming" clears it. An "event" given as the string
// "true" counts the same as the boolean.
TEST(BaresipMessages, Events) {
    const auto closed = DecodeBaresipMessage(
        R"({"event":true,"type":"CALL_CLOSED","class":"call","accountaor":"sip:t@127.0.0.1",)"
        R"("direction":"outgoing","peeruri":"sip:echo123@127.0.0.1:5070","id":"e50ca23a","param":"486 Busy Here"})");
    ASSERT_EQ(closed.kind, BaresipMessage::Kind::Event);
    EXPECT_EQ(closed.event.type, "CALL_CLOSED");
    EXPECT_EQ(closed.event.id, "e50ca23a");
    EXPECT_TRUE(closed.event.outgoing);
    EXPECT_EQ(closed.event.peerUri, "sip:echo123@127.0.0.1:5070");
    EXPECT_EQ(closed.event.param, "486 Busy Here");

    const auto incoming = DecodeBaresipMessage(
        R"({"event":"true","type":"CALL_INCOMING","direction":"incoming","peeruri":"sip:sipp@h","id":"1-2@h"})");
    ASSERT_EQ(incoming.kind, BaresipMessage::Kind::Event);
    EXPECT_FALSE(incoming.event.outgoing);
    EXPECT_EQ(incoming.event.peerUri, "sip:sipp@h");

    const auto escaped = DecodeBaresipMessage(R"({"event":true,"type":"CALL_CLOSED","param":"a\/b \u00fc"})");
    EXPECT_EQ(escaped.event.param, "a/b \xC3\xBC");
}

// Each of these inputs must be Invalid with a non-empty error. They cover empty text, non-JSON, an
// array, truncated JSON, an object without response or event, an event with no other fields, and a
// bare number.
TEST(BaresipMessages, Invalid) {
    for (const char* bad : {"", "not json", "[1,2]", "{\"response\":tru", "{\"hello\":1}", "{\"event\":true}", "42"}) {
        const auto message = DecodeBaresipMessage(bad);
        EXPECT_EQ(message.kind, BaresipMessage::Kind::Invalid) << bad;
        EXPECT_NE(message.error, "") << bad;
    }
}

}  // namespace
}  // namespace standin
