// SPDX-License-Identifier: GPL-3.0-or-later
// One in-process desktop for a window under test: the window's
// window-message layer and, when started, the Skype client stand-in beside
// it, whose transcript lines ("<< TEXT" received) the tests read.
#pragma once

#include "app/servermain.h"
#include "desktop/in_process_desktop.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::phone {
class SkypeStandin;
struct StandinOptions;
}  // namespace tolvane::phone

namespace tolvane::testing {

class SkypeDesk {
public:
    SkypeDesk();
    ~SkypeDesk();

    // A free record port, this desk's window-message layer, the machine
    // addresses below instead of the host's, and the C locale for the
    // timestamp (ASCII, whatever the user's region).
    ServerSettings settings();
    // What the window sees as the machine's IPv4 addresses: 0.0.0.0,
    // 198.51.100.20, 127.0.0.1, 10.0.0.5 (in that order).
    static std::vector<std::uint32_t> machineAddresses();
    // The stand-in with its default options: accepts every attach.
    void startStandin();
    void startStandin(const phone::StandinOptions& options);
    // The stand-in goes, its API window with it, as when its program ends.
    void stopStandin();
    // A notification the stand-in sends to the attached program, as one
    // typed on its standard input; false when nobody took it.
    bool standinSends(const std::string& text);
    // A call coming in to the stand-in from `caller`, announced as the
    // client announces one: its status RINGING alone. Returns its id.
    int standinCallsIn(const std::string& caller, const std::string& type = "INCOMING_P2P");
    // The stand-in's call `id` moves to `status` and says so.
    void standinCallBecomes(int id, const std::string& status);
    const std::vector<std::string>& standinLines() const { return lines_; }
    bool standinPrinted(const std::string& line) const;

private:
    desktop::InProcessDesktop desktop_;
    desktop::InProcessWindowSystem program_{desktop_};
    desktop::InProcessWindowSystem standinWindows_{desktop_};
    QObject timers_;  // the stand-in's scheduled work dies with the desk
    std::vector<std::string> lines_;
    std::unique_ptr<phone::SkypeStandin> standin_;
};

}  // namespace tolvane::testing
