// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/regional_time.h"

#include <QList>

namespace tolvane {
namespace {

// One piece of a QLocale date/time format: a quoted literal, a run of one
// pattern letter, or any other single character (a separator).
struct Piece {
    enum Kind { Quoted, Letters, Other } kind;
    QString text;
};

QList<Piece> split(const QString& format) {
    QList<Piece> pieces;
    qsizetype i = 0;
    const qsizetype n = format.size();
    while (i < n) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n) {
                if (format.at(j) == u'\'') {
                    if (j + 1 < n && format.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = qMin(j + 1, n);
            pieces.append({Piece::Quoted, format.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() && c.unicode() < 128) {
            qsizetype j = i;
            while (j < n && format.at(j) == c) ++j;
            pieces.append({Piece::Letters, format.mid(i, j - i)});
            i = j;
        } else {
            pieces.append({Piece::Other, QString(c)});
            ++i;
        }
    }
    return pieces;
}

QString join(const QList<Piece>& pieces) {
    QString out;
    for (const Piece& p : pieces) out += p.text;
    return out;
}

bool isBlank(const Piece& p) { return p.kind == Piece::Other && (p.text.at(0).isSpace()); }

}  // namespace

QString regionalShortDateFormat(const QString& shortDateFormat) {
    // Windows' short dates carry the four-digit year ("12/5/2005"); CLDR's
    // short formats often carry two digits ("M/d/yy").
    QList<Piece> pieces = split(shortDateFormat);
    for (Piece& p : pieces)
        if (p.kind == Piece::Letters && p.text == QLatin1String("yy")) p.text = QStringLiteral("yyyy");
    return join(pieces);
}

QString regionalLongTimeFormat(const QString& longTimeFormat) {
    QList<Piece> pieces = split(longTimeFormat);
    QList<Piece> kept;
    for (const Piece& p : std::as_const(pieces)) {
        if (p.kind == Piece::Letters && p.text.at(0) == u't') continue;  // time zone name
        if (p.kind == Piece::Letters && p.text.at(0) == u'z') {
            // milliseconds, with the decimal separator in front of them
            if (!kept.isEmpty() && kept.last().kind == Piece::Other && !isBlank(kept.last())) kept.removeLast();
            continue;
        }
        if (p.kind == Piece::Letters && p.text.at(0) == u'B') {
            // CLDR's flexible day period, which QLocale does not format: the
            // region's AM/PM marker takes its place (and with it a 12-hour clock).
            kept.append({Piece::Letters, QStringLiteral("AP")});
            continue;
        }
        kept.append(p);
    }
    // Brackets that held only the time zone ("[t]") go with it.
    for (qsizetype i = 0; i + 1 < kept.size(); ++i) {
        const QString pair = kept.at(i).text + kept.at(i + 1).text;
        if (kept.at(i).kind == Piece::Other && kept.at(i + 1).kind == Piece::Other &&
            (pair == QLatin1String("[]") || pair == QLatin1String("()"))) {
            kept.remove(i, 2);
            i = qMax<qsizetype>(-1, i - 2);
        }
    }
    // Blanks left at either end or doubled by the removals.
    while (!kept.isEmpty() && isBlank(kept.first())) kept.removeFirst();
    while (!kept.isEmpty() && isBlank(kept.last())) kept.removeLast();
    for (qsizetype i = 1; i < kept.size(); ++i)
        if (isBlank(kept.at(i)) && isBlank(kept.at(i - 1))) kept.remove(i--);
    return join(kept);
}

QString regionalShortDateFormat(const QLocale& locale) {
    return regionalShortDateFormat(locale.dateFormat(QLocale::ShortFormat));
}

QString regionalLongTimeFormat(const QLocale& locale) {
    return regionalLongTimeFormat(locale.timeFormat(QLocale::LongFormat));
}

RegionalSettings regionalSettings(const QLocale& locale) {
    return {locale.dateFormat(QLocale::ShortFormat), locale.timeFormat(QLocale::LongFormat), locale};
}

QString regionalTimestamp(const QDateTime& local, const RegionalSettings& region) {
    const QDate date = local.date();
    const QTime time = local.time();
    QString text = region.names.toString(date, regionalShortDateFormat(region.shortDateFormat));
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
        const QTime whole(time.hour(), time.minute(), time.second());
        text += u' ';
        text += region.names.toString(whole, regionalLongTimeFormat(region.longTimeFormat));
    }
    return text;
}

QString regionalTimestamp(const QDateTime& local, const QLocale& locale) {
    return regionalTimestamp(local, regionalSettings(locale));
}

}  // namespace tolvane
