// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_record.h"

#include <ctime>

namespace tolvane::audit {

// The switch names every enumerator, so "unknown" is returned only for a value outside the
// enumeration, such as one cast from an integer. These names become the "event" value of each JSON
// line, and recordsLost is written as "audit_records_lost".
std::string_view eventName(EventKind kind) {
    switch (kind) {
        case EventKind::recordFetched:
            return "record_fetched";
        case EventKind::recordRefused:
            return "record_refused";
        case EventKind::referralQueued:
            return "referral_queued";
        case EventKind::referralSent:
            return "referral_sent";
        case EventKind::referralAccepted:
            return "referral_accepted";
        case EventKind::referralAcknowledged:
            return "referral_acknowledged";
        case EventKind::referralRejected:
            return "referral_rejected";
        case EventKind::referralHeld:
            return "referral_held";
        case EventKind::referralDiscarded:
            return "referral_discarded";
        case EventKind::callPlaced:
            return "call_placed";
        case EventKind::callAnswered:
            return "call_answered";
        case EventKind::callEnded:
            return "call_ended";
        case EventKind::callNotPlaced:
            return "call_not_placed";
        case EventKind::recordsLost:
            return "audit_records_lost";
    }
    return "unknown";
}

// Only the fields a fetch line prints are filled; the rest keep their defaults, and the member
// initializer sets time to now when e is built.
AuditEvent recordFetched(std::string peerAddress, std::uint16_t peerPort, std::string transport,
                         std::string clientSubject, std::string patientId) {
    AuditEvent e;
    e.kind = EventKind::recordFetched;
    e.peerAddress = std::move(peerAddress);
    e.peerPort = peerPort;
    e.transport = std::move(transport);
    e.clientSubject = std::move(clientSubject);
    e.patientId = std::move(patientId);
    return e;
}

// A localPort of 0 means "not said", so jsonLine leaves "port" out; an empty clientSubject or
// reason also leaves its key out.
AuditEvent recordRefused(std::string peerAddress, std::uint16_t peerPort, std::string transport, std::string reason,
                         std::uint16_t localPort, std::string clientSubject) {
    AuditEvent e;
    e.kind = EventKind::recordRefused;
    e.peerAddress = std::move(peerAddress);
    e.peerPort = peerPort;
    e.transport = std::move(transport);
    e.reason = std::move(reason);
    e.localPort = localPort;
    e.clientSubject = std::move(clientSubject);
    return e;
}

// The kind is taken as given and not checked. jsonLine prints receiver, control_id and patient_id
// only for the seven referral kinds, so any other kind would drop them.
AuditEvent referral(EventKind kind, std::string receiver, std::string controlId, std::string patientId,
                    std::string reason) {
    AuditEvent e;
    e.kind = kind;
    e.receiver = std::move(receiver);
    e.controlId = std::move(controlId);
    e.patientId = std::move(patientId);
    e.reason = std::move(reason);
    return e;
}

// jsonLine leaves out a callNumber of 0 and an empty status or reason.
AuditEvent call(EventKind kind, std::string name, std::string status, std::uint64_t callNumber, std::string reason) {
    AuditEvent e;
    e.kind = kind;
    e.name = std::move(name);
    e.status = std::move(status);
    e.callNumber = callNumber;
    e.reason = std::move(reason);
    return e;
}

std::string isoTime(AuditEvent::Clock::time_point time) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(time).time_since_epoch().count();
    // This division rounds down, so times before the epoch still get millis in 0..999. For ms =
    // -1, seconds = (-1-999)/1000 = -1 and millis = -1 - (-1000) = 999, where plain division would
    // give 0 and -1.
    const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int millis = int(ms - std::int64_t(seconds) * 1000);
    // Fetches come thousands a second: the calendar part is worked out once
    // a second per thread.
    thread_local std::time_t cachedSecond = -1;
    thread_local char cached[32];
    thread_local std::size_t cachedLength = 0;
    // Each thread has its own buffer, so no lock is needed. The cached text is reused until a call
    // comes with a different second.
    if (seconds != cachedSecond) {
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        // strftime returns the number of characters written (19 for a four-digit year), or 0 when
        // the text does not fit in 32 bytes, which leaves the date part empty.
        cachedLength = std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &utc);
        cachedSecond = seconds;
    }
    std::string text(cached, cachedLength);
    text += '.';
    // Always three digits with leading zeros: millis 7 gives "007", 123 gives "123".
    text += char('0' + millis / 100);
    text += char('0' + millis / 10 % 10);
    text += char('0' + millis % 10);
    text += 'Z';
    return text;
}

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    // b(k) reads s[i+k] as unsigned. It is called beyond k = 0 only after the bounds check below.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes C0 and C1 could only start overlong two-byte forms, and 80..BF are continuation
    // bytes. These, and F5..FF, all reach return 0.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // lo and hi narrow the range of the second byte. After E0 it must be A0 or higher, which
        // rules out overlong three-byte forms; after ED it must be 9F or lower, which rules out
        // the surrogates.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // After F0 the second byte must be 90 or higher, which rules out overlong four-byte forms.
        // After F4 it must be 8F or lower, so nothing above U+10FFFF passes.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    // A sequence cut off by the end of the text is invalid: a lone E2 as the last byte returns 0.
    if (i + n > s.size()) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    // The third and fourth bytes may take the whole continuation range 80..BF.
    for (std::size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    return n;
}

void appendString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Length(text, i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += char(c);
                }
        }
        ++i;
    }
    out += '"';
}

// Each field starts with a comma, so the object must already hold a member; jsonLine writes "time"
// first for this reason.
void field(std::string& out, std::string_view key, std::string_view value) {
    out += ',';
    appendString(out, key);
    out += ':';
    appendString(out, value);
}

// An empty value leaves the key out entirely instead of writing "".
void optionalField(std::string& out, std::string_view key, std::string_view value) {
    if (!value.empty()) field(out, key, value);
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out;
    appendString(out, text);
    return out;
}

std::string jsonLine(const AuditEvent& e) {
    std::string out;
    // 160 bytes is only a starting capacity; a longer line grows the string.
    out.reserve(160);
    out += "{\"time\":";
    appendString(out, isoTime(e.time));
    field(out, "event", eventName(e.kind));
    // Each group of kinds prints only its own fields, so other members set on the event are never
    // written.
    switch (e.kind) {
        case EventKind::recordFetched:
        case EventKind::recordRefused:
            field(out, "peer", e.peerAddress);
            // Port numbers and counts are written as bare JSON numbers, not as strings.
            out += ",\"peer_port\":";
            out += std::to_string(e.peerPort);
            if (e.localPort != 0) {
                out += ",\"port\":";
                out += std::to_string(e.localPort);
            }
            field(out, "transport", e.transport);
            optionalField(out, "client_certificate", e.clientSubject);
            // A fetch always carries patient_id, even when it is empty; a refusal's reason is left
            // out when empty.
            if (e.kind == EventKind::recordFetched) field(out, "patient_id", e.patientId);
            if (e.kind == EventKind::recordRefused) optionalField(out, "reason", e.reason);
            break;
        case EventKind::referralQueued:
        case EventKind::referralSent:
        case EventKind::referralAccepted:
        case EventKind::referralAcknowledged:
        case EventKind::referralRejected:
        case EventKind::referralHeld:
        case EventKind::referralDiscarded:
            // The referral kinds always write these three keys, even when a value is empty.
            field(out, "receiver", e.receiver);
            field(out, "control_id", e.controlId);
            field(out, "patient_id", e.patientId);
            optionalField(out, "reason", e.reason);
            break;
        case EventKind::callPlaced:
        case EventKind::callAnswered:
        case EventKind::callEnded:
        case EventKind::callNotPlaced:
            field(out, "name", e.name);
            // A callNumber of 0 is the default and means none, so "call" is left out.
            if (e.callNumber != 0) {
                out += ",\"call\":";
                out += std::to_string(e.callNumber);
            }
            optionalField(out, "status", e.status);
            optionalField(out, "reason", e.reason);
            break;
        case EventKind::recordsLost:
            // "count" is always written, even when it is 0.
            out += ",\"count\":";
            out += std::to_string(e.count);
            optionalField(out, "reason", e.reason);
            break;
    }
    out += '}';
    return out;
}

}  // namespace tolvane::audit
