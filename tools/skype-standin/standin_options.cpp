// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/standin_options.h"

#include "common/command_line.h"

#include <QCommandLineParser>
#include <QStringList>

#include <charconv>
#include <optional>

namespace tolvane::phone {
namespace {

std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// A Skype name as the stand-in serves it: letters, digits and . _ -
bool ValidHandle(std::string_view handle) {
    if (handle.empty() || handle.size() > 64) return false;
    for (char c : handle) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

ParsedOptions ParseStandinOptions(const std::vector<std::string_view>& args) {
    ParsedOptions parsed;
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption exitOnEof(QStringLiteral("exit-on-eof"));
    const QCommandLineOption attach(QStringLiteral("attach"), QString(), QStringLiteral("MODE"));
    const QCommandLineOption attachDelay(QStringLiteral("attach-delay"), QString(), QStringLiteral("MS"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QString(), QStringLiteral("N"));
    const QCommandLineOption replies(QStringLiteral("replies"), QString(), QStringLiteral("WHEN"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("HANDLE"));
    const QCommandLineOption sipDomain(QStringLiteral("sip-domain"), QString(), QStringLiteral("HOST"));
    const QCommandLineOption sipListen(QStringLiteral("sip-listen"), QString(), QStringLiteral("HOST:PORT"));
    const QCommandLineOption accountFile(QStringLiteral("sip-account-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption caFile(QStringLiteral("sip-ca-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption requireEncryption(QStringLiteral("sip-require-encryption"));
    const QCommandLineOption audioSource(QStringLiteral("audio-source"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption audioSink(QStringLiteral("audio-sink"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, exitOnEof, attach, attachDelay, protocol, replies, user, sipDomain, sipListen, accountFile,
                       caFile, requireEncryption, audioSource, audioSink});

    QStringList arguments{QStringLiteral("skype-standin")};
    for (const auto arg : args) arguments << QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size()));
    if (!parser.parse(arguments)) return fail(tolvane::commandLineError(parser, arguments).toStdString());
    if (!parser.positionalArguments().isEmpty())
        return fail("Unexpected argument '" + parser.positionalArguments().first().toStdString() + "'.");
    // The last of an option given twice counts, as with most programs.
    auto value = [&parser](const QCommandLineOption& option) { return parser.values(option).last().toStdString(); };

    auto& options = parsed.options;
    parsed.help = parser.isSet(help);
    options.exitOnEndOfInput = parser.isSet(exitOnEof);
    if (parser.isSet(attach)) {
        const std::string v = value(attach);
        if (v == "accept")
            options.attach = AttachAnswer::Accept;
        else if (v == "pending")
            options.attach = AttachAnswer::Pending;
        else if (v == "refuse")
            options.attach = AttachAnswer::Refuse;
        else if (v == "unavailable")
            options.attach = AttachAnswer::Unavailable;
        else
            return fail("--attach must be accept, pending, refuse or unavailable, not " + Quoted(v));
    }
    if (parser.isSet(attachDelay)) {
        const std::string v = value(attachDelay);
        const auto ms = ParseInteger(v);
        if (!ms || *ms < 0 || *ms > 3'600'000)
            return fail("--attach-delay must be milliseconds from 0 to 3600000, not " + Quoted(v));
        options.attachDelay = std::chrono::milliseconds(*ms);
    }
    if (parser.isSet(protocol)) {
        const std::string v = value(protocol);
        const auto p = ParseInteger(v);
        if (!p || *p < 1 || *p > 1000) return fail("--protocol must be a number from 1 to 1000, not " + Quoted(v));
        options.highestProtocol = static_cast<int>(*p);
    }
    if (parser.isSet(replies)) {
        const std::string v = value(replies);
        if (v == "after")
            options.replies = ReplyTiming::After;
        else if (v == "during")
            options.replies = ReplyTiming::During;
        else
            return fail("--replies must be after or during, not " + Quoted(v));
    }
    if (parser.isSet(user)) {
        const std::string v = value(user);
        if (!ValidHandle(v))
            return fail("--user must be a Skype name of letters, digits, '.', '_' or '-', not " + Quoted(v));
        options.currentUser = v;
    }
    auto& sip = options.sip;
    if (parser.isSet(sipDomain)) {
        const std::string v = value(sipDomain);
        sip.domain = ParseSipHostPort(v);
        if (!sip.domain) return fail("--sip-domain must be HOST or HOST:PORT, not " + Quoted(v));
    }
    if (parser.isSet(sipListen)) {
        const std::string v = value(sipListen);
        sip.listen = ParseSipHostPort(v);
        if (!sip.listen || sip.listen->port == 0) return fail("--sip-listen must be HOST:PORT, not " + Quoted(v));
    }
    const std::pair<const QCommandLineOption*, std::string*> files[] = {{&accountFile, &sip.accountFile},
                                                                        {&caFile, &sip.caFile},
                                                                        {&audioSource, &sip.audioSource},
                                                                        {&audioSink, &sip.audioSink}};
    for (const auto& [option, target] : files) {
        if (!parser.isSet(*option)) continue;
        *target = value(*option);
        if (target->empty()) return fail("--" + option->names().first().toStdString() + " needs a file name");
    }
    sip.requireEncryption = parser.isSet(requireEncryption);
    if (!sip.Enabled() && (!sip.accountFile.empty() || !sip.audioSource.empty() || !sip.audioSink.empty() ||
                           sip.listen.has_value() || !sip.caFile.empty() || sip.requireEncryption))
        return fail("the SIP and audio options need --sip-domain");
    return parsed;
}

std::string StandinUsage(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text += R"( [options]
Stands in for the Skype desktop client on the session bus: answers the
discover broadcast, takes command texts and sends replies and notifications.

Options:
  --attach MODE        how a discover is answered:
                         accept       status 0 at once (default)
                         pending      status 1, then 0 after the attach delay
                         refuse       status 2
                         unavailable  status 3, then 32769 after the attach
                                      delay; later discovers are accepted
  --attach-delay MS    delay for pending and unavailable (default 1000)
  --protocol N         highest protocol granted (default 8)
  --replies WHEN       after   replies go out just after the command (default)
                       during  replies go out while the command is handled
  --user HANDLE        the signed-in user's Skype name (default tolvane.operator)
  --exit-on-eof        exit when standard input ends (default: keep running)
  -h, --help           show this text

Real calls (through liblinphone; without --sip-domain calls are simulated):
  --sip-domain HOST[:PORT]  CALL <name> places a SIP call to sip:<name>@HOST[:PORT]
  --sip-account-file FILE   the account to register and call through, one line:
                              <sip:alice@pbx.example.org>;auth_pass=...
                            with optional ;transport=udp|tcp|tls,
                            ;outbound="sip:proxy;transport=tls",
                            ;mediaenc=srtp|srtp-mand|dtls_srtp and ;regint=SECONDS
                            (default: a local account that registers nowhere)
  --sip-ca-file FILE        trust the provider's TLS certificate when it chains
                            to a certificate in FILE (default: the system's
                            trusted authorities in /etc/ssl/certs); the
                            certificate must also name the host
  --sip-require-encryption  signalling over TLS and media over SRTP only: a call
                            that would go in the clear is not placed
  --audio-source FILE.wav   send this file's audio in each call, over and over
  --audio-sink FILE.wav     write the audio the far end sent in the last call
                            (without either: the sound device, or no audio
                            when there is none)
  --sip-listen HOST:PORT    where SIP calls are taken (default: 127.0.0.1 on a
                            free port for a loopback domain, else every
                            interface on a free port)

Standard output, one line each:
  << TEXT   a text received from the attached program
  >> TEXT   a text sent to it
  # ...     any other notice
Each line typed on standard input is sent as a text to the attached program.
SIGINT and SIGTERM end the stand-in, hanging up its calls first.
)";
    return text;
}

}  // namespace tolvane::phone
