// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A stand-in and a program on one in-process desktop. The program plays the
// component's side: it broadcasts discover, records the attach messages and
// texts it gets, and sends command texts. Scheduled work waits in a queue
// that the test runs by hand.

#include "desktop/in_process_desktop.h"
#include "tools/skype-standin/copy_data_text.h"
#include "tools/skype-standin/skype_standin.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::testing {

// The fixtures drive the stand-in's own types.
using namespace ::tolvane::phone;

class FakeProgram {
public:
    struct Attach {
        desktop::HWND window;
        desktop::LPARAM status;
    };
    // One WM_COPYDATA as received: the text as ReadCopyDataText decodes it, beside the raw byte
    // count and whether the last counted byte is zero, so tests can check framing apart from
    // content.
    struct Text {
        desktop::HWND window;
        std::string text;
        std::uint32_t cbData;
        bool zeroEnded;
    };

    // Both ids are fetched by name before the hook goes in, so Handle compares against real ids
    // from the first message on; until then they are 0.
    explicit FakeProgram(desktop::InProcessDesktop& desktop) : windows(desktop) {
        discover = windows.RegisterWindowMessageA("SkypeControlAPIDiscover");
        attach = windows.RegisterWindowMessageA("SkypeControlAPIAttach");
        windows.InstallHook([this](desktop::TMessage& m) { return Handle(m); });
    }

    // WParam names this program's window as the one to answer; LParam is unused.
    void Discover() { windows.SendMessageA(desktop::HWND_BROADCAST, discover, windows.ApplicationWindow(), 0); }

    desktop::LRESULT Send(desktop::HWND to, std::string_view text) {
        // The frame is a local, so the pointer in LParam is valid only while SendMessageA runs;
        // the receiver's result is returned.
        const CopyDataFrame frame(text);
        return windows.SendMessageA(to, desktop::WM_COPYDATA, windows.ApplicationWindow(), frame.LParam());
    }

    std::vector<desktop::LPARAM> Statuses() const {
        std::vector<desktop::LPARAM> statuses;
        for (const auto& a : attaches) statuses.push_back(a.status);
        return statuses;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& t : received) texts.push_back(t.text);
        return texts;
    }

    desktop::InProcessWindowSystem windows;
    desktop::UINT discover = 0;
    desktop::UINT attach = 0;
    std::vector<Attach> attaches;
    std::vector<Text> received;
    // Runs inside the handling of an attach message, as the component's hook does.
    std::function<void(const Attach&)> onAttach;

private:
    bool Handle(desktop::TMessage& m) {
        if (m.Msg == attach) {
            attaches.push_back({m.WParam, m.LParam});
            // Called after the push, so back() is this message's record, and before Result is set,
            // while the sender is still inside its send.
            if (onAttach) onAttach(attaches.back());
            m.Result = 1;
            return true;
        }
        // A WM_COPYDATA whose LParam is 0 has no structure to read and is not recorded.
        if (m.Msg == desktop::WM_COPYDATA && m.LParam != 0) {
            const auto& data = *reinterpret_cast<const desktop::COPYDATASTRUCT*>(m.LParam);
            const auto* bytes = static_cast<const char*>(data.lpData);
            received.push_back(
                {m.WParam, ReadCopyDataText(data), data.cbData, data.cbData > 0 && bytes[data.cbData - 1] == '\0'});
            m.Result = 1;
            return true;
        }
        return false;
    }
};

class StandinFixture : public ::testing::Test {
protected:
    struct Scheduled {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };

    // An ASSERT failure here returns from Start only; the test goes on unless its caller checks.
    void Start(StandinOptions options = {}) {
        standin = std::make_unique<SkypeStandin>(
            standinWindows, options,
            [this](std::chrono::milliseconds delay, std::function<void()> task) {
                queue.push_back({delay, std::move(task)});
            },
            [this](const std::string& line) { lines.push_back(line); }, [] { return std::int64_t{1700050000}; });
        ASSERT_TRUE(standin->Ready());
    }

    // Runs what is due "just after" the current message, including what that schedules.
    void RunImmediate() {
        // A task may schedule more, and erase invalidates the iterator, so after each run the scan
        // restarts from the front; the loop ends on a scan that finds no zero delay. With {0:a,
        // 500:b}, where a schedules {0:c}, a runs, then c, and b stays.
        for (bool ran = true; ran;) {
            ran = false;
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->delay.count() != 0) continue;
                // Moved out and erased before running, so the task's own push_back cannot disturb
                // the loop and no task runs twice.
                auto task = std::move(it->task);
                queue.erase(it);
                task();
                ran = true;
                break;
            }
        }
    }

    // Lets all time pass: runs everything, the delayed tasks in order of their delay.
    void RunAll() {
        RunImmediate();
        while (!queue.empty()) {
            // Delays are compared as given, not added up, so {1000:x, 200:y} runs y, then x. On a
            // tie the earlier entry wins, since min_element keeps the first smallest.
            auto next = std::min_element(queue.begin(), queue.end(),
                                         [](const auto& a, const auto& b) { return a.delay < b.delay; });
            delays.push_back(next->delay);
            auto task = std::move(next->task);
            queue.erase(next);
            task();
            RunImmediate();
        }
    }

    void Attach(StandinOptions options = {}) {
        Start(options);
        program.Discover();
        RunAll();
        ASSERT_EQ(program.Statuses(), std::vector<desktop::LPARAM>{kAttachSuccess});
    }

    // Whole-line match, not a substring.
    bool Printed(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // Declared first, so it is built before the two window systems that take it by reference, and
    // destroyed after them.
    desktop::InProcessDesktop desktop;
    desktop::InProcessWindowSystem standinWindows{desktop};
    FakeProgram program{desktop};
    std::deque<Scheduled> queue;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::string> lines;
    std::unique_ptr<SkypeStandin> standin;
};

}  // namespace tolvane::testing
