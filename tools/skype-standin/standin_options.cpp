// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/standin_options.h"

#include "common/command_line.h"
#include "common/error.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <optional>

namespace tolvane::phone {
namespace {

// The whole text must parse. "12x", "" and a value too large for long long give nullopt, and so
// does "+5", since from_chars takes no plus sign. "-5" parses, and the range checks of the callers
// reject it.
std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// A Skype name as the stand-in serves it: letters, digits and . _ -
bool ValidHandle(std::string_view handle) {
    // At most 64 characters, checked byte by byte, so any non-ASCII byte fails.
    if (handle.empty() || handle.size() > 64) return false;
    for (char c : handle) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The value is wrapped in double quotes as-is, with no escaping, for use in error messages.
std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

[[noreturn]] void Fail(const std::string& message) { throw Error(message); }

// The last of an option given twice counts, as with most programs.
std::string Last(const QCommandLineParser& parser, const char* name) {
    // Callers check isSet first, because last() needs a non-empty list. For "--protocol 3
    // --protocol 5" this returns "5".
    return parser.values(QString::fromLatin1(name)).last().toStdString();
}

// The attach, protocol and user options into `options`; throws the mistake.
void ReadApiOptions(const QCommandLineParser& parser, StandinOptions& options) {
    const auto set = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    // This one is a plain flag, so leaving it out sets false. The valued options below change
    // `options` only when given, and otherwise the StandinOptions defaults stand.
    options.exitOnEndOfInput = set("exit-on-eof");
    if (set("attach")) {
        // The mode must match a table entry exactly, with case respected, so "Accept" is refused.
        static const std::pair<const char*, AttachAnswer> kAnswers[] = {{"accept", AttachAnswer::Accept},
                                                                        {"pending", AttachAnswer::Pending},
                                                                        {"refuse", AttachAnswer::Refuse},
                                                                        {"unavailable", AttachAnswer::Unavailable}};
        const std::string v = Last(parser, "attach");
        const auto it = std::find_if(std::begin(kAnswers), std::end(kAnswers), [&](auto& a) { return v == a.first; });
        if (it == std::end(kAnswers)) Fail("--attach must be accept, pending, refuse or unavailable, not " + Quoted(v));
        options.attach = it->second;
    }
    if (set("attach-delay")) {
        const std::string v = Last(parser, "attach-delay");
        const auto ms = ParseInteger(v);
        // The delay may run from 0 up to one hour in milliseconds.
        if (!ms || *ms < 0 || *ms > 3'600'000)
            Fail("--attach-delay must be milliseconds from 0 to 3600000, not " + Quoted(v));
        options.attachDelay = std::chrono::milliseconds(*ms);
    }
    if (set("protocol")) {
        const std::string v = Last(parser, "protocol");
        const auto p = ParseInteger(v);
        // The range check comes before the narrowing cast, so the value always fits an int.
        if (!p || *p < 1 || *p > 1000) Fail("--protocol must be a number from 1 to 1000, not " + Quoted(v));
        options.highestProtocol = static_cast<int>(*p);
    }
    if (set("replies")) {
        const std::string v = Last(parser, "replies");
        if (v != "after" && v != "during") Fail("--replies must be after or during, not " + Quoted(v));
        options.replies = v == "after" ? ReplyTiming::After : ReplyTiming::During;
    }
    if (set("user")) {
        const std::string v = Last(parser, "user");
        if (!ValidHandle(v)) Fail("--user must be a Skype name of letters, digits, '.', '_' or '-', not " + Quoted(v));
        options.currentUser = v;
    }
}

// The SIP and audio options into `sip`; throws the mistake.
void ReadSipOptions(const QCommandLineParser& parser, SipOptions& sip) {
    const auto set = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    if (set("sip-domain")) {
        const std::string v = Last(parser, "sip-domain");
        // A text that ParseSipHostPort cannot read leaves domain empty, and that is reported as
        // the mistake.
        sip.domain = ParseSipHostPort(v);
        if (!sip.domain) Fail("--sip-domain must be HOST or HOST:PORT, not " + Quoted(v));
    }
    if (set("sip-listen")) {
        const std::string v = Last(parser, "sip-listen");
        sip.listen = ParseSipHostPort(v);
        // Besides being readable, the listen address must have a nonzero port, which --sip-domain
        // does not require.
        if (!sip.listen || sip.listen->port == 0) Fail("--sip-listen must be HOST:PORT, not " + Quoted(v));
    }
    // Each entry points at the SipOptions field it fills, so one loop reads all four file options.
    // A given but empty value, such as "--audio-sink=", is refused.
    const std::pair<const char*, std::string*> files[] = {{"sip-account-file", &sip.accountFile},
                                                          {"sip-ca-file", &sip.caFile},
                                                          {"audio-source", &sip.audioSource},
                                                          {"audio-sink", &sip.audioSink}};
    for (const auto& [name, target] : files) {
        if (!set(name)) continue;
        *target = Last(parser, name);
        if (target->empty()) Fail("--" + std::string(name) + " needs a file name");
    }
    sip.requireEncryption = set("sip-require-encryption");
    sip.passwordFromKeyring = set("sip-password-from-keyring");
    sip.check = set("sip-check");
    // These cross-checks run only after every option has been read. Keyring and check are not in
    // this first test, but each needs an account file, and an account file needs the domain. So
    // "--sip-check" alone passes this test and then fails with "--sip-check needs
    // --sip-account-file".
    if (!sip.Enabled() && (!sip.accountFile.empty() || !sip.audioSource.empty() || !sip.audioSink.empty() ||
                           sip.listen.has_value() || !sip.caFile.empty() || sip.requireEncryption))
        Fail("the SIP and audio options need --sip-domain");
    if (sip.passwordFromKeyring && sip.accountFile.empty())
        Fail("--sip-password-from-keyring needs --sip-account-file");
    if (sip.check && sip.accountFile.empty()) Fail("--sip-check needs --sip-account-file");
}

}  // namespace

// "h" and "help" are two names of one option. The valued helper makes options that take a value,
// with an empty description. The help text is built separately by StandinUsage.
ParsedOptions ParseStandinOptions(const std::vector<std::string_view>& args) {
    QCommandLineParser parser;
    const auto valued = [](const char* name, const char* valueName) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName));
    };
    parser.addOptions({QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
                       QCommandLineOption(QStringLiteral("exit-on-eof")), valued("attach", "MODE"),
                       valued("attach-delay", "MS"), valued("protocol", "N"), valued("replies", "WHEN"),
                       valued("user", "HANDLE"), valued("sip-domain", "HOST"), valued("sip-listen", "HOST:PORT"),
                       valued("sip-account-file", "FILE"), valued("sip-ca-file", "FILE"),
                       QCommandLineOption(QStringLiteral("sip-require-encryption")),
                       QCommandLineOption(QStringLiteral("sip-password-from-keyring")),
                       QCommandLineOption(QStringLiteral("sip-check")), valued("audio-source", "FILE"),
                       valued("audio-sink", "FILE")});

    // A program name is put first because the parser skips the first element, and `args` leaves it
    // out. Each argument is converted from the local 8-bit encoding.
    QStringList arguments{QStringLiteral("skype-standin")};
    for (const auto arg : args) arguments << QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size()));
    parseCommandLine(parser, arguments);
    ParsedOptions parsed;
    parsed.help = parser.isSet(QStringLiteral("help"));
    // The API options are read before the SIP ones. So when both groups hold a mistake, the thrown
    // Error names the API one.
    ReadApiOptions(parser, parsed.options);
    ReadSipOptions(parser, parsed.options.sip);
    return parsed;
}

// The program name is placed after "Usage: " and the rest is a fixed raw-string text. Its defaults
// and ranges must be kept in step with StandinOptions and the checks above by hand.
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
  --sip-password-from-keyring  when the account line has no auth_pass, take
                            the password from the desktop keyring (Secret
                            Service: org.tolvane.Tolvane, sip-password), where
                            Tolvane's Settings page keeps it
  --sip-check               register once, print the outcome and end (status 0
                            registered, 1 not), without answering the API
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
                            free port for a loopback proxy or domain, else
                            the local address the route to it leaves from,
                            on a free port)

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
