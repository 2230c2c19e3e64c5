// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an ER7 message: its segments, and the fields and components of each,
// with the delimiters the message declares in MSH-1 and MSH-2.
#pragma once

#include "hl7/er7_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane::hl7 {

class Er7Reader {
public:
    // The message's bytes, in the character set its MSH-18 names
    // (charset.h; UTF-8 when none); segments end with CR (LF and CR LF are
    // taken too). Empty when it does not start with an MSH segment that
    // declares its delimiters.
    static std::optional<Er7Reader> parse(const QByteArray& message);

    const Er7Delimiters& delimiters() const { return delimiters_; }
    // The segment ids in message order ("MSH", "MSA", ...).
    QStringList segmentIds() const;

    // The raw (still escaped) text of field `number` of the `nth` segment
    // called `id`, counted as HL7 counts them: MSH-1 is the field separator
    // and MSH-2 the encoding characters. Empty when absent.
    QString field(const QString& id, int number, int nth = 0) const;
    // Component `component` (from 1) of the field's first repetition,
    // unescaped.
    QString component(const QString& id, int number, int component, int nth = 0) const;
    // Subcomponent `sub` (from 1) of that component, unescaped.
    QString subcomponent(const QString& id, int number, int component, int sub, int nth = 0) const;

private:
    QString rawComponent(const QString& id, int number, int component, int nth) const;

    Er7Delimiters delimiters_;
    // Each segment split at the field separator: [0] is the id.
    QList<QStringList> segments_;
};

}  // namespace tolvane::hl7
