// SPDX-License-Identifier: GPL-3.0-or-later

#include "standin_options.h"

#include <charconv>
#include <optional>

namespace standin {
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

}  // namespace

ParsedOptions ParseStandinOptions(const std::vector<std::string_view>& args) {
    ParsedOptions parsed;
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t n = 0; n < args.size(); ++n) {
        std::string_view arg = args[n];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // The value of an option: after '=' or the next argument.
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) return inlineValue;
            if (n + 1 < args.size()) return args[++n];
            return std::nullopt;
        };
        auto flagOnly = [&]() { return !inlineValue.has_value(); };

        if (name == "--help" || name == "-h") {
            if (!flagOnly()) return fail("--help takes no value");
            parsed.help = true;
        } else if (name == "--exit-on-eof") {
            if (!flagOnly()) return fail("--exit-on-eof takes no value");
            parsed.options.exitOnEndOfInput = true;
        } else if (name == "--attach") {
            const auto v = value();
            if (!v) return fail("--attach needs a value");
            if (*v == "accept")
                parsed.options.attach = AttachAnswer::Accept;
            else if (*v == "pending")
                parsed.options.attach = AttachAnswer::Pending;
            else if (*v == "refuse")
                parsed.options.attach = AttachAnswer::Refuse;
            else if (*v == "unavailable")
                parsed.options.attach = AttachAnswer::Unavailable;
            else
                return fail("--attach must be accept, pending, refuse or unavailable, not \"" + std::string(*v) + "\"");
        } else if (name == "--attach-delay") {
            const auto v = value();
            if (!v) return fail("--attach-delay needs a value");
            const auto ms = ParseInteger(*v);
            if (!ms || *ms < 0 || *ms > 3'600'000)
                return fail("--attach-delay must be milliseconds from 0 to 3600000, not \"" + std::string(*v) + "\"");
            parsed.options.attachDelay = std::chrono::milliseconds(*ms);
        } else if (name == "--protocol") {
            const auto v = value();
            if (!v) return fail("--protocol needs a value");
            const auto p = ParseInteger(*v);
            if (!p || *p < 1 || *p > 1000)
                return fail("--protocol must be a number from 1 to 1000, not \"" + std::string(*v) + "\"");
            parsed.options.highestProtocol = static_cast<int>(*p);
        } else if (name == "--replies") {
            const auto v = value();
            if (!v) return fail("--replies needs a value");
            if (*v == "after")
                parsed.options.replies = ReplyTiming::After;
            else if (*v == "during")
                parsed.options.replies = ReplyTiming::During;
            else
                return fail("--replies must be after or during, not \"" + std::string(*v) + "\"");
        } else if (name == "--user") {
            const auto v = value();
            if (!v) return fail("--user needs a value");
            if (!ValidHandle(*v))
                return fail("--user must be a Skype name of letters, digits, '.', '_' or '-', not \"" +
                            std::string(*v) + "\"");
            parsed.options.currentUser = std::string(*v);
        } else if (name == "--sip-domain" || name == "--sip-listen") {
            const auto v = value();
            if (!v) return fail(std::string(name) + " needs a value");
            auto hostPort = ParseSipHostPort(*v);
            if (name == "--sip-domain") {
                if (!hostPort) return fail("--sip-domain must be HOST or HOST:PORT, not \"" + std::string(*v) + "\"");
                parsed.options.sip.domain = std::move(hostPort);
            } else {
                if (!hostPort || hostPort->port == 0)
                    return fail("--sip-listen must be HOST:PORT, not \"" + std::string(*v) + "\"");
                parsed.options.sip.listen = std::move(hostPort);
            }
        } else if (name == "--sip-account-file" || name == "--audio-source" || name == "--audio-sink") {
            const auto v = value();
            if (!v || v->empty()) return fail(std::string(name) + " needs a file name");
            if (name == "--sip-account-file")
                parsed.options.sip.accountFile = std::string(*v);
            else if (name == "--audio-source")
                parsed.options.sip.audioSource = std::string(*v);
            else
                parsed.options.sip.audioSink = std::string(*v);
        } else {
            return fail("unknown option \"" + std::string(arg) + "\" (see --help)");
        }
    }
    const auto& sip = parsed.options.sip;
    if (!sip.Enabled() &&
        (!sip.accountFile.empty() || !sip.audioSource.empty() || !sip.audioSink.empty() || sip.listen.has_value()))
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

Real calls (through baresip; without --sip-domain calls are simulated):
  --sip-domain HOST[:PORT]  CALL <name> places a SIP call to sip:<name>@HOST[:PORT]
  --sip-account-file FILE   one baresip account line, e.g.
                              <sip:alice@pbx.example.org>;auth_pass=...
                            (default: a local account that registers nowhere)
  --audio-source FILE.wav   send this file's audio in each call; baresip ends
                            the call when the file ends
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
)";
    return text;
}

}  // namespace standin
