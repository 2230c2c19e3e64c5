// SPDX-License-Identifier: GPL-3.0-or-later

#include "baresip_messages.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

namespace standin {
namespace {

// The length is passed explicitly, so the view need not end in a NUL.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A missing field, or one that is not a string, reads as an empty string.
std::string StringField(const QJsonObject& object, const char* name) {
    return object.value(QLatin1String(name)).toString().toStdString();
}

// ctrl_tcp writes "event": true, older baresips wrote "event": "true".
bool Flag(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    return value.toBool(false) || value.toString() == QLatin1String("true");
}

}  // namespace

// Compact JSON with no white space; for example, ("callfind", "3", "7") gives
// {"command":"callfind","params":"3","token":"7"}.
std::string EncodeBaresipCommand(std::string_view command, std::string_view params, std::string_view token) {
    QJsonObject object;
    object.insert(QStringLiteral("command"), Text(command));
    if (!params.empty()) object.insert(QStringLiteral("params"), Text(params));
    object.insert(QStringLiteral("token"), Text(token));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Kind stays Invalid, with error set, on every path except a response or a typed event. The
// response flag is checked first, so an object that carries both flags counts as a response.
BaresipMessage DecodeBaresipMessage(std::string_view json) {
    BaresipMessage message;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        message.error = "not JSON: " + error.errorString().toStdString();
        return message;
    }
    if (!document.isObject()) {
        message.error = "not a JSON object";
        return message;
    }
    const QJsonObject object = document.object();
    if (Flag(object, "response")) {
        message.kind = BaresipMessage::Kind::Response;
        // Only a JSON boolean true counts as success; a string "true" or a missing field reads as
        // false.
        message.ok = object.value(QLatin1String("ok")).toBool(false);
        message.data = StringField(object, "data");
        message.token = StringField(object, "token");
        return message;
    }
    if (Flag(object, "event")) {
        message.kind = BaresipMessage::Kind::Event;
        message.event.type = StringField(object, "type");
        message.event.id = StringField(object, "id");
        // Any direction other than "incoming", including a missing one, counts as outgoing.
        message.event.outgoing = StringField(object, "direction") != "incoming";
        message.event.peerUri = StringField(object, "peeruri");
        message.event.param = StringField(object, "param");
        // The other fields stay filled even though the message is marked Invalid.
        if (message.event.type.empty()) {
            message.kind = BaresipMessage::Kind::Invalid;
            message.error = "event without a type";
        }
        return message;
    }
    message.error = "neither a response nor an event";
    return message;
}

}  // namespace standin
