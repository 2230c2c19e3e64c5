// SPDX-License-Identifier: GPL-3.0-or-later

#include "baresip_config.h"

#include <algorithm>

namespace standin {

std::string BaresipConfigText(const BaresipSetup& setup) {
    std::string text;
    auto line = [&text](std::string_view key, std::string_view value) {
        text += key;
        text += '\t';
        text += value;
        text += '\n';
    };
    line("poll_method", "epoll");
    line("sip_listen", setup.sipListen);
    if (!setup.netInterface.empty()) line("net_interface", setup.netInterface);
    line("call_local_timeout", std::to_string(setup.ringSeconds));
    line("call_max_calls", "16");
    line("audio_buffer", "20");
    line("module_path", setup.modulePath);
    // Only the modules named here are loaded: no video, no NAT helpers, and
    // no terminal interface that would read our standard input.
    line("module", "g711.so");
    if (!setup.audioSource.empty()) {
        line("module", "aufile.so");
        line("audio_source", "aufile," + setup.audioSource);
    }
    if (setup.soundDevice) {
        line("module", "alsa.so");
        // A file source takes precedence: ALSA supplies the source only when no WAV file was
        // given, while playback and alerts still go to the device.
        if (setup.audioSource.empty()) line("audio_source", "alsa,default");
        line("audio_player", "alsa,default");
        line("audio_alert", "alsa,default");
    }
    // Without any source or player module a call goes on without sound.
    if (!setup.recordDir.empty()) {
        line("module", "sndfile.so");
        line("snd_path", setup.recordDir);
    }
    line("module_tmp", "account.so");
    line("module_app", "menu.so");
    line("module_app", "ctrl_tcp.so");
    line("ctrl_tcp_listen", "127.0.0.1:" + std::to_string(setup.controlPort));
    return text;
}

SipListen ChooseSipListen(const SipHostPort& domain, const std::optional<SipHostPort>& listen) {
    if (listen) {
        const std::string bare = BareHost(listen->host);
        const bool everywhere = bare == "0.0.0.0" || bare == "::";
        return {listen->Text(), everywhere ? std::string{} : bare};
    }
    if (IsLoopbackHost(domain.host)) {
        const bool v6 = domain.host.starts_with('[');
        return {v6 ? "[::1]:0" : "127.0.0.1:0", v6 ? "::1" : "127.0.0.1"};
    }
    return {"0.0.0.0:0", {}};
}

// The user goes through EncodeSipUser and the host is used as given, so an IPv6 host must already
// carry its brackets.
std::string LocalAccountLine(std::string_view user, std::string_view host) {
    return "<sip:" + EncodeSipUser(user) + "@" + std::string(host) + ">;regint=0";
}

// Blank lines and lines whose first non-blank character is '#' are skipped. The first other line
// loses a trailing CR and its outer spaces and tabs. For example, "  # x\r\n\t<sip:a@b>  \n" gives
// "<sip:a@b>".
std::optional<std::string> AccountLineFromFile(std::string_view content) {
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // Without a further newline this is the last line, and the loop ends after it.
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line = line.substr(first);
        // find_last_not_of cannot be npos here, because the line holds at least one non-blank
        // character.
        line = line.substr(0, line.find_last_not_of(" \t") + 1);
        // A control character rejects the whole file; the search does not go on to a later line.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
            return std::nullopt;
        return std::string(line);
    }
    return std::nullopt;
}

}  // namespace standin
