// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/referral_record.h"

#include "record/eight_bit_text.h"
#include "record/regional_time.h"

namespace tolvane {

QByteArray composeReferralRecord(const Patient& f, const QDateTime& local, const QLocale& locale) {
    return composeReferralRecord(f, local, regionalSettings(locale));
}

QByteArray composeReferralRecord(const Patient& f, const QDateTime& local, const RegionalSettings& region) {
    QByteArray r;
    r.reserve(640);
    r += "<?xml version='1.0' encoding='BIG5'?><HL7XML><REF_I12><MSH><MSH.1>|</MSH.1>"
         "<MSH.2>~</MSH.2><MSH.4>Tolvane</MSH.4><MSH.7>";
    r += eightbit::recordField(regionalTimestamp(local, region));
    r += "</MSH.7><MSH.9>REFI12</MSH.9><MSH.10>0123456789</MSH.10><MSH.11>P</MSH.11>"
         "<MSH.12>2.4</MSH.12></MSH><PID><PID.5>";
    r += eightbit::recordField(f.name);
    r += "</PID.5><PID.8>";
    r += eightbit::recordField(f.gender);
    r += "</PID.8><PID.3>";
    r += eightbit::recordField(f.id);
    r += "</PID.3><PID.13>";
    r += eightbit::recordField(f.phone);
    r += "</PID.13></PID><OBX><OBX.5>";
    r += eightbit::recordField(f.observation);
    r += "</OBX.5></OBX><AL1><AL1.1>1</AL1.1><AL1.2>DA</AL1.2><AL1.3>";
    r += eightbit::recordField(f.allergyDescription);
    r += "</AL1.3><AL1.4>";
    r += eightbit::recordField(f.allergySeverity);
    r += "</AL1.4></AL1></REF_I12></HL7XML>";
    return r;
}

}  // namespace tolvane
