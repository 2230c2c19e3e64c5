// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/er7_reader.h"

#include "hl7/charset.h"

#include <QRegularExpression>

namespace tolvane::hl7 {

std::optional<Er7Reader> Er7Reader::parse(const QByteArray& message) {
    // Decoding first means the delimiters below are read as characters, not bytes, whatever set
    // MSH-18 names.
    const QString text = decodeMessage(message);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    // Blank lines are dropped, so a trailing segment end leaves no empty segment behind.
    const QStringList lines = text.split(lineEnd, Qt::SkipEmptyParts);
    // "MSH" then the field separator and the four encoding characters.
    if (lines.isEmpty() || lines.front().size() < 8 || !lines.front().startsWith(u"MSH")) return std::nullopt;
    Er7Reader reader;
    const QString& msh = lines.front();
    // MSH-2 lists component, repetition, escape and subcomponent in that order, the order the
    // struct's members follow after field.
    reader.delimiters_ = {msh[3], msh[4], msh[5], msh[6], msh[7]};
    const Er7Delimiters& d = reader.delimiters_;
    // v2.7 adds a fifth encoding character (truncation) after these four.
    const qsizetype mshEnd = msh.size() > 9 && msh[8] != d.field && msh[9] == d.field ? 9 : 8;
    // A header whose character after MSH-2 is not the field separator, such as "MSH|^~\&XY...", is
    // refused.
    if (msh.size() > mshEnd && msh[mshEnd] != d.field) return std::nullopt;
    for (const QString& line : lines) {
        QStringList fields = line.split(d.field);
        // A line that begins with the separator has no segment id, and the whole message is then
        // unreadable.
        if (fields.front().isEmpty()) return std::nullopt;
        if (fields.front() == u"MSH") {
            // MSH-1 is the separator itself, MSH-2 the characters after it.
            fields[0] = QStringLiteral("MSH");
            // Example: "MSH|^~\&|APP" splits into MSH, ^~\&, APP; inserting "|" makes index 1
            // MSH-1, 2 MSH-2 and 3 MSH-3, so indexes match HL7's numbers in every segment.
            fields.insert(1, QString(d.field));
        }
        reader.segments_.append(fields);
    }
    return reader;
}

QStringList Er7Reader::segmentIds() const {
    QStringList ids;
    for (const QStringList& s : segments_) ids.append(s.front());
    return ids;
}

QString Er7Reader::field(const QString& id, int number, int nth) const {
    for (const QStringList& s : segments_) {
        if (s.front() != id) continue;
        // nth counts down once per segment called id, so nth 0 takes the first such segment and 1
        // the second.
        if (nth-- > 0) continue;
        // Index 0 is the id, so number 0 is treated as absent, like any number past the end.
        return number >= 1 && number < s.size() ? s[number] : QString();
    }
    return {};
}

QString Er7Reader::rawComponent(const QString& id, int number, int component, int nth) const {
    const QString f = field(id, number, nth);
    // MSH-1 and MSH-2 hold the delimiters themselves, so they are never split; component 1 returns
    // them whole, and other components are empty.
    if (id == u"MSH" && number <= 2) return component == 1 ? f : QString();
    // Only the text before the first repetition separator is used.
    const QString first = f.section(delimiters_.repetition, 0, 0);
    const QStringList parts = first.split(delimiters_.component);
    return component >= 1 && component <= parts.size() ? parts[component - 1] : QString();
}

QString Er7Reader::component(const QString& id, int number, int component, int nth) const {
    const QString raw = rawComponent(id, number, component, nth);
    // Left escaped, since the escape character inside MSH-2 would otherwise start a sequence.
    if (id == u"MSH" && number <= 2) return raw;
    return unescapeText(raw, delimiters_);
}

QString Er7Reader::subcomponent(const QString& id, int number, int component, int sub, int nth) const {
    const QStringList parts = rawComponent(id, number, component, nth).split(delimiters_.subcomponent);
    return sub >= 1 && sub <= parts.size() ? unescapeText(parts[sub - 1], delimiters_) : QString();
}

}  // namespace tolvane::hl7
