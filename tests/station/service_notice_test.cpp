// SPDX-License-Identifier: GPL-3.0-or-later
// What the title and the service line say of the record service.
#include "station/service_notice.h"

#include <gtest/gtest.h>

using tolvane::RecordServiceState;
using tolvane::serviceNotice;

namespace {

TEST(ServiceNotice, NotServingSaysWhyInTitleAndLine) {
    struct Case {
        RecordServiceState state;
        QString line;
    };
    // Only the error text changes between rows: a text is quoted after the prefix, an empty one
    // says both ports are off, and for a text with a newline only its first line is kept, closed
    // with a period.
    const Case cases[] = {
        {{0, 0, QStringLiteral("Could not bind socket. Address and port are already in use."), false},
         QStringLiteral("The record is not served: Could not bind socket. Address and port are already in use.")},
        {{0, 0, {}, false},
         QStringLiteral(
             "The record is not served: port and tls_port are both off in the [record] group of tolvane.conf.")},
        {{0, 0, QStringLiteral("tolvane.conf:3: [record] port: not a number\nThe record is not served."), false},
         QStringLiteral("The record is not served: tolvane.conf:3: [record] port: not a number.")},
    };
    // Every not-serving state gets the same title, whatever the reason.
    for (const Case& c : cases) {
        const auto notice = serviceNotice(c.state);
        EXPECT_TRUE(notice.notServing);
        EXPECT_EQ(notice.title, QStringLiteral("Tolvane (not serving the record)"));
        EXPECT_EQ(notice.line, c.line);
    }
}

TEST(ServiceNotice, ServingIsQuietUnlessOpenToEveryone) {
    // A nonzero value in either of the first two fields counts as serving, and the error text is
    // then ignored.
    for (const RecordServiceState& state :
         {RecordServiceState{21, 0, {}, false}, RecordServiceState{0, 2121, {}, false},
          // a failure of an earlier attempt no longer counts once serving
          RecordServiceState{21, 0, QStringLiteral("old"), false}}) {
        const auto notice = serviceNotice(state);
        EXPECT_EQ(notice.title, QStringLiteral("Tolvane"));
        EXPECT_TRUE(notice.line.isEmpty());
        EXPECT_FALSE(notice.notServing);
    }
    // With the last field true the title stays plain, and the line warns and names the port.
    const auto open = serviceNotice({2021, 0, {}, true});
    EXPECT_EQ(open.title, QStringLiteral("Tolvane"));
    EXPECT_EQ(open.line, QStringLiteral("Serving the patient record to every host that can reach port 2021; see allow "
                                        "in tolvane.conf."));
    EXPECT_FALSE(open.notServing);
}

}  // namespace
