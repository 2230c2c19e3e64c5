// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One TSkypeControl on its own program and a scripted Skype client, both on
// one in-process desktop. Members are destroyed in reverse order: the
// component goes before the client and the desktop.

#include "skype/skype_control.h"
#include "tests/skype/support/scripted_skype_client.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane::testing {

struct SkypeTestBed {
    desktop::InProcessDesktop desktop;
    desktop::InProcessWindowSystem app{desktop};
    ScriptedSkypeClient client{desktop};
    skype::TComponent owner{nullptr};
    skype::TSkypeControl& control = owner.Create<skype::TSkypeControl>(app);

    // Attaches with `protocol` (the client accepts at once) and forgets the
    // NAME and PROTOCOL texts of the announcement.
    void Attach(std::int32_t protocol = 4) {
        client.AnswerDiscover(0);
        control.AttachToSkype(protocol);
        client.AnswerDiscover(std::nullopt);
        client.ClearReceived();
    }

    // A text from the client to the component, as the client sends it.
    desktop::LRESULT Receive(const std::string& text) { return client.SendText(app.ApplicationWindow(), text); }

    // Handles everything posted so far (deferred answers).
    void Pump() { app.ProcessMessages(); }

    // Runs `action` while a blocking request waits (blGetUserStatus, which
    // the client answers with "USERSTATUS ONLINE" just after `action`).
    // Returns the request's result: usOnline when it was still waiting for
    // the answer, usUnknown when something ended it first. Needs Attach().
    skype::TSkypeUserStatus RunDuringRequest(std::function<void()> action) {
        desktop.Post(std::move(action));
        client.PostText(app.ApplicationWindow(), "USERSTATUS ONLINE");
        return control.blGetUserStatus();
    }
};

}  // namespace tolvane::testing
