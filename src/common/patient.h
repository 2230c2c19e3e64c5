// SPDX-License-Identifier: GPL-3.0-or-later
// The patient as the window's seven fields hold it: the one type the record,
// the HL7 referral, the window and the audit trail take.
#pragma once

#include <QString>

namespace tolvane {

// Built by naming its fields (Patient{.name = ..., .id = ...}, or p.id =
// ...), never by position: the first member takes no text and no plain {},
// so Patient{name, gender, ...} does not compile and two fields cannot be
// swapped unseen.
struct Patient {
    struct ByName {
        explicit ByName() = default;
    };
    [[no_unique_address]] ByName byName{};

    QString name{};                // Edit1
    QString gender{};              // ComboBox1
    QString id{};                  // Edit2
    QString phone{};               // Edit3
    QString observation{};         // Edit4
    QString allergyDescription{};  // Edit5
    QString allergySeverity{};     // ComboBox3
};

}  // namespace tolvane
