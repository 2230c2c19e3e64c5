// SPDX-License-Identifier: GPL-3.0-or-later
// Real calls: build/bin/skype-standin with --sip-domain on a private session
// bus, its SIP user agent in-process, and sipp as the far end on 127.0.0.1.
// The test speaks the API to the stand-in and reads what sipp sent and got.

#include "tests/support/real_calls_fixture.h"
#include "tests/support/sipp_process.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace tolvane::phone {
namespace {

using namespace tolvane::testing;

class RealCalls : public SipStandin {
protected:
    // The stand-in with SIP calls to sipp.
    void StartSip(QStringList arguments) {
        arguments << QStringLiteral("--sip-domain") << sipp.Address();
        StartWithSip(arguments);
    }

    tolvane::testing::SippProcess sipp;
};

// The far end turns the call down; the status says how.
struct Refusal {
    std::string status;  // sipp's final response
    std::string target;
    Texts expected;  // after UNPLACED and ROUTING
    std::string requestLine;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.status; }

class RefusedCalls : public RealCalls, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCalls, EndAsTheFarEndSays) {
    const Refusal& c = GetParam();
    QFile source(QStringLiteral(SIPP_SCENARIOS "/uas_reject.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString scenario = files.filePath(QStringLiteral("reject.xml"));
    QFile filled(scenario);
    ASSERT_TRUE(filled.open(QIODevice::WriteOnly));
    filled.write(source.readAll().replace("@STATUS@", QByteArray::fromStdString(c.status)));
    filled.close();
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), scenario}));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));

    Command("CALL " + c.target);
    ASSERT_TRUE(Got(c.expected.back())) << Output();
    Texts expected{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(StatusTexts(1), expected);
    EXPECT_TRUE(OutputHasLine("# call 1 ended: " + c.status)) << Output();
    EXPECT_EQ(Ask("GET CALL 1 PARTNER_HANDLE"), "CALL 1 PARTNER_HANDLE " + c.target);
    EXPECT_EQ(Ask("GET CALL 1 STATUS"), expected.back());
    // An ended call cannot be hung up again.
    EXPECT_EQ(Ask("SET CALL 1 STATUS FINISHED").substr(0, 8), "ERROR 24");

    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    // The hex digits of an escape may come in either case (RFC 3261, 19.1.4).
    const QByteArray messages = QByteArray::fromStdString(sipp.Messages()).toLower();
    const QByteArray requestLine = QByteArray::fromStdString(c.requestLine) + sipp.Address().toLatin1() + " SIP/2.0";
    EXPECT_TRUE(messages.contains(requestLine.toLower())) << sipp.Messages();
}

INSTANTIATE_TEST_SUITE_P(
    FarEnd, RefusedCalls,
    ::testing::Values(Refusal{"486 Busy Here", "echo123", {"CALL 1 STATUS BUSY"}, "INVITE sip:echo123@"},
                      Refusal{
                          "600 Busy Everywhere", "anna.hartmann", {"CALL 1 STATUS BUSY"}, "INVITE sip:anna.hartmann@"},
                      Refusal{"603 Decline", "+4912345", {"CALL 1 STATUS REFUSED"}, "INVITE sip:+4912345@"},
                      // A Skype name SIP cannot carry as it is goes percent-encoded.
                      Refusal{"404 Not Found",
                              "live:anna",
                              {"CALL 1 FAILUREREASON 2", "CALL 1 STATUS FAILED"},
                              "INVITE sip:live%3Aanna@"},
                      Refusal{"500 Server Internal Error",
                              "echo123",
                              {"CALL 1 FAILUREREASON 1", "CALL 1 STATUS FAILED"},
                              "INVITE sip:echo123@"}));

TEST_F(RealCalls, AnsweredCallCarriesAudioBothWays) {
    const QString tone = files.filePath(QStringLiteral("tone.wav"));
    const QString heard = files.filePath(QStringLiteral("heard.wav"));
    ASSERT_TRUE(WriteToneWav(tone, 20));
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sn"), QStringLiteral("uas")}, {QStringLiteral("-rtp_echo")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--audio-source"), tone, QStringLiteral("--audio-sink"), heard}));

    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING",
                                     "CALL 1 STATUS INPROGRESS"}));
    EXPECT_EQ(Ask("GET CALL 1 TYPE"), "CALL 1 TYPE OUTGOING_P2P");
    // Let some of the tone go round through sipp's echo.
    WaitFor([start = QDeadlineTimer(2000)] { return start.hasExpired(); });
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_GE(std::stoi(Ask("GET CALL 1 DURATION").substr(std::string("CALL 1 DURATION ").size())), 1);

    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    EXPECT_NE(sipp.Messages().find("BYE sip:"), std::string::npos) << sipp.Messages();
    ASSERT_TRUE(WaitFor([&] { return output.find("# received audio saved to ") != std::string::npos; })) << Output();
    EXPECT_GT(WavRms(heard), 1000.0) << "the echoed tone did not come back";
}

// The local addresses of a process's UDP sockets ("0100007F:4E20" in
// /proc's hexadecimal form), IPv4 and IPv6.
std::vector<std::string> UdpAddressesOf(qint64 pid) {
    std::vector<std::string> inodes;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds + u'/' + fd);
        if (target.contains(QStringLiteral("socket:[")))
            inodes.push_back(target.section(u'[', 1).chopped(1).toStdString());
    }
    std::vector<std::string> addresses;
    for (const char* table : {"udp", "udp6"}) {
        QFile f(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && std::find(inodes.begin(), inodes.end(), fields[9].toStdString()) != inodes.end())
                addresses.push_back(fields[1].toStdString());
        }
    }
    return addresses;
}

// RTP and RTCP listen where SIP does (here 127.0.0.1), not on every
// interface.
TEST_F(RealCalls, MediaSocketsBindTheSipAddress) {
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sn"), QStringLiteral("uas")}, {QStringLiteral("-rtp_echo")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    const auto addresses = UdpAddressesOf(process.processId());
    std::size_t loopback = 0;
    for (const std::string& a : addresses) {
        EXPECT_NE(a.substr(0, a.find(':')).find_first_not_of('0'), std::string::npos) << "a wildcard socket: " << a;
        loopback += a.rfind("0100007F:", 0) == 0;
    }
    EXPECT_GE(loopback, 3u) << "SIP, RTP and RTCP on 127.0.0.1";
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
}

// Samples of a 16-bit WAV file louder than any the tone holds; -1 when
// unreadable.
qsizetype LoudSamples(const QString& path) {
    const auto samples = WavSamples(path);
    if (!samples) return -1;
    return std::count_if(samples->begin(), samples->end(), [](qint16 s) { return std::abs(int(s)) > 16000; });
}

// The port of the audio stream the stand-in offered in the last INVITE sipp
// got; 0 when none.
int OfferedAudioPort(const std::string& messages) {
    const auto invite = messages.rfind("\nINVITE sip:");
    if (invite == std::string::npos) return 0;
    const auto media = messages.find("\nm=audio ", invite);
    return media == std::string::npos ? 0 : std::atoi(messages.c_str() + media + 9);
}

// RTP packets as loud as PCMU goes (the byte 0x00), 20 ms of audio each.
QByteArray LoudRtp(int n) {
    QByteArray packet(12 + 160, '\0');
    packet[0] = char(0x80);  // version 2; payload type 0, PCMU
    const quint16 seq = quint16(1000 + n);
    const quint32 ts = quint32(160 * n);
    packet[2] = char(seq >> 8), packet[3] = char(seq);
    for (int b = 0; b < 4; ++b) packet[4 + b] = char(ts >> (24 - 8 * b)), packet[8 + b] = char(0x5A);
    return packet;
}

// Media only from the call: loud RTP from another local socket to the
// stand-in's media port reaches no --audio-sink. Two calls to sipp's echo,
// the second with the injection: the saved audio of both holds the tone
// only.
TEST_F(RealCalls, MediaFromElsewhereIsDropped) {
    const QString tone = files.filePath(QStringLiteral("tone.wav"));
    const QString heard = files.filePath(QStringLiteral("heard.wav"));
    ASSERT_TRUE(WriteToneWav(tone, 20));
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sn"), QStringLiteral("uas")}, {QStringLiteral("-rtp_echo")}, 2));
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--audio-source"), tone, QStringLiteral("--audio-sink"), heard}));
    qsizetype loud[2] = {-1, -1};
    double rms[2] = {-1, -1};
    for (int call = 1; call <= 2; ++call) {
        const std::string id = "CALL " + std::to_string(call);
        Command("CALL echo123");
        ASSERT_TRUE(Got(id + " STATUS INPROGRESS")) << Output();
        const int port = OfferedAudioPort(sipp.Messages());
        ASSERT_GT(port, 0) << sipp.Messages();
        // The second call: from a socket of its own, anyone on this computer,
        // one packet every 20 ms for 3 s.
        QUdpSocket elsewhere;
        ASSERT_TRUE(elsewhere.bind(QHostAddress::LocalHost, 0));
        for (int n = 0; n < 150; ++n) {
            if (call == 2) elsewhere.writeDatagram(LoudRtp(n), QHostAddress::LocalHost, quint16(port));
            WaitFor([until = QDeadlineTimer(20)] { return until.hasExpired(); });
        }
        const std::size_t saved = output.size();
        Command("SET " + id + " STATUS FINISHED");
        ASSERT_TRUE(Got(id + " STATUS FINISHED")) << Output();
        ASSERT_TRUE(WaitFor([&] { return output.find("# received audio saved to ", saved) != std::string::npos; }))
            << Output();
        loud[call - 1] = LoudSamples(heard);
        rms[call - 1] = WavRms(heard);
    }
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    EXPECT_EQ(loud[0], 0) << "the tone alone";
    EXPECT_EQ(loud[1], 0) << "injected audio reached the sink";
    EXPECT_GT(rms[1], 1000.0) << "the call's own audio was lost";
    EXPECT_TRUE(output.find("# call 2: dropped ") != std::string::npos) << Output();
    EXPECT_EQ(output.find("# call 1: dropped "), std::string::npos) << Output();
}

TEST_F(RealCalls, HoldResumeAndDtmf) {
    const QString tone = files.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(WriteToneWav(tone, 30));
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_hold.xml")},
                           {QStringLiteral("-rtp_echo")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--audio-source"), tone}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    // Only a call in progress can be held; only a held one resumed.
    EXPECT_EQ(Ask("SET CALL 1 STATUS INPROGRESS").substr(0, 8), "ERROR 23");

    Command("SET CALL 1 DTMF 5");
    ASSERT_TRUE(Got("CALL 1 DTMF 5")) << Output();
    // sipp echoes the RTP event back, and the stand-in hears it.
    EXPECT_TRUE(WaitFor([&] { return output.find("# call 1: the far end sent DTMF 5") != std::string::npos; }))
        << Output();

    Command("SET CALL 1 STATUS ONHOLD");
    ASSERT_TRUE(Got("CALL 1 STATUS ONHOLD")) << Output();
    EXPECT_EQ(Ask("SET CALL 1 STATUS ONHOLD").substr(0, 8), "ERROR 22");
    EXPECT_EQ(Ask("SET CALL 1 DTMF 7").substr(0, 8), "ERROR 21");
    texts.clear();
    Command("SET CALL 1 STATUS INPROGRESS");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    // The window hears of the resume as its 200 OK arrives, before the ACK
    // is on the wire; the scenario wants that ACK before the BYE.
    const auto acks = [&] {
        const std::string m = sipp.Messages();
        int n = 0;
        for (auto at = m.find("\nACK sip:"); at != std::string::npos; at = m.find("\nACK sip:", at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return acks() >= 3; })) << sipp.Messages();
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();

    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors() << sipp.Messages();
    const std::string messages = sipp.Messages();
    EXPECT_NE(messages.find("a=sendonly"), std::string::npos) << "no hold offer\n" << messages;
}

TEST_F(RealCalls, TwoCallsAtOnceKeepTheirIds) {
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sn"), QStringLiteral("uas")}, {}, 2));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    Command("CALL anna.hartmann");
    ASSERT_TRUE(Got("CALL 2 STATUS INPROGRESS")) << Output();

    // Hanging up the first call leaves the second alone.
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_EQ(StatusTexts(2), (Texts{"CALL 2 STATUS UNPLACED", "CALL 2 STATUS ROUTING", "CALL 2 STATUS RINGING",
                                     "CALL 2 STATUS INPROGRESS"}));
    EXPECT_EQ(Ask("GET CALL 2 STATUS"), "CALL 2 STATUS INPROGRESS");
    EXPECT_EQ(Ask("GET CALL 2 PARTNER_HANDLE"), "CALL 2 PARTNER_HANDLE anna.hartmann");
    Command("SET CALL 2 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 2 STATUS FINISHED")) << Output();
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    const std::string messages = sipp.Messages();
    EXPECT_NE(messages.find("INVITE sip:echo123@"), std::string::npos);
    EXPECT_NE(messages.find("INVITE sip:anna.hartmann@"), std::string::npos);
}

TEST_F(RealCalls, EarlyMediaThenBusy) {
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_early_busy.xml")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS BUSY")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS EARLYMEDIA",
                                     "CALL 1 STATUS BUSY"}));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
}

TEST_F(RealCalls, UnansweredCallHungUpIsCancelled) {
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_ring.xml")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS RINGING")) << Output();
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS CANCELLED")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING",
                                     "CALL 1 STATUS CANCELLED"}));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    EXPECT_NE(sipp.Messages().find("CANCEL sip:echo123@"), std::string::npos) << sipp.Messages();
}

TEST_F(RealCalls, FarEndHangsUp) {
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_bye.xml")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING",
                                     "CALL 1 STATUS INPROGRESS", "CALL 1 STATUS FINISHED"}));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    // sipp sent no audio: nothing was received, so nothing is said to be saved.
    const auto ended = output.find("# call 1 ended: ");
    ASSERT_NE(ended, std::string::npos) << Output();
    EXPECT_GT(output.find('\n', ended), ended + 16) << Output();
    EXPECT_EQ(output.find("# received audio saved"), std::string::npos) << Output();
}

// The window hangs up the moment it hears the call is answered, before it
// has even answered that text: the stand-in is then still inside the SIP
// library's report of the answer. The hang-up must wait for the library to
// finish its turn, which sends the ACK; sipp takes a BYE only after it.
TEST_F(RealCalls, HangUpSentWhileTheAnswerIsReportedComesAfterTheAck) {
    // Ringing a while first, so the answer is reported from within the
    // library's turn rather than behind the RINGING still going out.
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_answer.xml"),
                            QStringLiteral("-d"), QStringLiteral("300")}));
    ASSERT_NO_FATAL_FAILURE(StartSip({}));
    desktop::LRESULT hangUp = -1;
    onText = [&](const std::string& text) {
        if (text == "CALL 1 STATUS INPROGRESS") hangUp = Send(attaches[0].window, "SET CALL 1 STATUS FINISHED");
    };
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_EQ(hangUp, 1);
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
}

TEST_F(RealCalls, IncomingCallAnswered) {
    const int port = tolvane::testing::FreeUdpPort();
    const QString us = QStringLiteral("127.0.0.1:%1").arg(port);
    // We listen before sipp calls us.
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--sip-listen"), us}));
    ASSERT_TRUE(sipp.Start(
        {QStringLiteral("-sn"), QStringLiteral("uac")},
        {us, QStringLiteral("-s"), QStringLiteral("tolvane.operator"), QStringLiteral("-d"), QStringLiteral("1000")}));
    ASSERT_TRUE(Got("CALL 1 STATUS RINGING")) << Output();
    EXPECT_EQ(Ask("GET CALL 1 TYPE"), "CALL 1 TYPE INCOMING_P2P");
    EXPECT_EQ(Ask("GET CALL 1 PARTNER_HANDLE"), "CALL 1 PARTNER_HANDLE sipp");
    Command("SET CALL 1 STATUS INPROGRESS");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS RINGING", "CALL 1 STATUS INPROGRESS", "CALL 1 STATUS FINISHED"}));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
}

TEST_F(RealCalls, IncomingCallTheCallerGivesUpOnIsMissed) {
    const int port = tolvane::testing::FreeUdpPort();
    const QString us = QStringLiteral("127.0.0.1:%1").arg(port);
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--sip-listen"), us}));
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uac_cancel.xml")},
                           {us, QStringLiteral("-s"), QStringLiteral("tolvane.operator")}));
    ASSERT_TRUE(Got("CALL 1 STATUS MISSED")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS RINGING", "CALL 1 STATUS MISSED"}));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
}

// The account insists on SRTP and the far end answers with plain RTP: the
// call fails, saying why, and was never reported answered.
TEST_F(RealCalls, PlainAnswerWhereEncryptionIsRequiredFails) {
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_answer.xml")}));
    const QString account = files.filePath(QStringLiteral("account"));
    QFile file(account);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write("<sip:alice@" + sipp.Address().toUtf8() + ">;mediaenc=srtp-mand;regint=0\n");
    file.close();
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--sip-account-file"), account}));
    Command("CALL echo123");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING",
                                     "CALL 1 FAILUREREASON 1", "CALL 1 STATUS FAILED"}));
    EXPECT_TRUE(OutputHasLine("# call 1 ended: the far end answered without media encryption, which is required"))
        << Output();
    // The window is told why, beside FAILUREREASON.
    EXPECT_TRUE(Got("TOLVANE_CAUSE CALL 1 ENCRYPTION_REFUSED")) << Output();
    // Hung up at once after the answer (sipp's scenario did not expect that).
    sipp.Finish();
    EXPECT_NE(sipp.Messages().find("BYE sip:"), std::string::npos) << sipp.Messages();
}

// The stand-in with SIP calls that cannot work: it says why, and answers on.
class BrokenSip : public RealCalls {
protected:
    void ExpectAnsweringWithoutSipCalls(const QStringList& arguments, const std::string& why) {
        ASSERT_NO_FATAL_FAILURE(StartStandin(arguments));
        ASSERT_NO_FATAL_FAILURE(AttachToStandin());
        ASSERT_TRUE(WaitFor([&] { return Stopped(); })) << Output();
        EXPECT_NE(output.find(why), std::string::npos) << Output();
        // No user agent, no line.
        EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
        Command("PING");
        EXPECT_TRUE(Got("PONG")) << Output();
        Command("CALL echo123");
        ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
        EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 FAILUREREASON 1", "CALL 1 STATUS FAILED"}));
    }
};

// The TCP ports a process listens on ("127.0.0.1:5060", "0.0.0.0:5061",
// "[::]:5062", "other:5063"), from its sockets in /proc.
std::vector<std::string> ListeningTcp(qint64 pid) {
    std::set<std::string> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section(u'/', -1);
        if (target.startsWith(QStringLiteral("socket:["))) inodes.insert(target.mid(8).chopped(1).toStdString());
    }
    std::vector<std::string> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        file.readLine();  // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> f = file.readLine().simplified().split(' ');
            if (f.size() < 10 || f[3] != "0A" || !inodes.count(f[9].toStdString())) continue;
            const QList<QByteArray> local = f[1].split(':');
            const bool any = local[0].count('0') == local[0].size();
            const bool loopback = local[0] == "0100007F";
            const std::string host = any        ? (local[0].size() > 8 ? "[::]" : "0.0.0.0")
                                     : loopback ? "127.0.0.1"
                                                : "other";
            listening.push_back(host + ":" + std::to_string(local[1].toUInt(nullptr, 16)));
        }
    }
    std::sort(listening.begin(), listening.end());
    return listening;
}

// A plain account listens on its SIP port only: no TLS listener without a
// certificate, on a port nobody asked for.
using SipListening = SipStandin;
TEST_F(SipListening, PlainCallsOnTheSipPortOnly) {
    const int port = tolvane::testing::FreeUdpPort();
    ASSERT_NO_FATAL_FAILURE(StartWithSip({QStringLiteral("--sip-domain"), QStringLiteral("sip.example.org"),
                                          QStringLiteral("--sip-listen"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    const auto listening = ListeningTcp(process.processId());
    EXPECT_EQ(listening, std::vector<std::string>{"127.0.0.1:" + std::to_string(port)});
}

// Another program holds the SIP port: the user agent cannot listen.
TEST_F(BrokenSip, SipPortTaken) {
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, udp.localPort()));
    ExpectAnsweringWithoutSipCalls(
        {QStringLiteral("--sip-domain"), QStringLiteral("127.0.0.1:5060"), QStringLiteral("--sip-listen"),
         QStringLiteral("127.0.0.1:%1").arg(udp.localPort())},
        "# SIP calls stopped: cannot listen for SIP on 127.0.0.1:");
}

// A CA file that cannot be read: no calls, and the line is not online.
TEST_F(BrokenSip, CaFileUnreadable) {
    ExpectAnsweringWithoutSipCalls({QStringLiteral("--sip-domain"), QStringLiteral("127.0.0.1:5060"),
                                    QStringLiteral("--sip-ca-file"), files.filePath(QStringLiteral("no-such-ca.pem"))},
                                   "# SIP calls stopped: cannot read the CA file ");
}

}  // namespace
}  // namespace tolvane::phone
