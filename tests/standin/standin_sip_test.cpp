// SPDX-License-Identifier: GPL-3.0-or-later
// Real calls: build/bin/skype-standin with --sip-domain on a private session
// bus, its SIP user agent in-process, and sipp as the far end on 127.0.0.1.
// The test speaks the API to the stand-in and reads what sipp sent and got.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "sipp_process.h"
#include "standin_bus_fixture.h"

namespace standin {
namespace {

using Texts = std::vector<std::string>;

// A 16-bit mono WAV of a 440 Hz tone at 8 kHz, `seconds` long.
bool WriteToneWav(const QString& path, int seconds) {
    constexpr int kRate = 8000;
    const int samples = kRate * seconds;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = static_cast<quint32>(samples) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (int n = 0; n < samples; ++n) out << qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * n / kRate)));
    return out.status() == QDataStream::Ok;
}

// The RMS of the 16-bit samples of a WAV file's data chunk; -1 when unreadable.
double WavRms(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    const auto data = bytes.indexOf("data");
    if (data < 0) return -1;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype at = data + 8; at + 1 < bytes.size(); at += 2, ++count) {
        const auto sample =
            static_cast<qint16>(static_cast<quint8>(bytes[at]) | (static_cast<quint8>(bytes[at + 1]) << 8));
        sum += double(sample) * sample;
    }
    return count ? std::sqrt(sum / count) : -1;
}

class RealCalls : public StandinOnTheBus {
protected:
    // The stand-in with SIP calls to sipp, attached, its user agent ready.
    void StartSip(QStringList arguments) {
        arguments << QStringLiteral("--sip-domain") << sipp.Address();
        // Audio to a file: no test touches a sound device the host may have.
        if (!arguments.contains(QStringLiteral("--audio-sink")))
            arguments << QStringLiteral("--audio-sink") << files.filePath(QStringLiteral("received.wav"));
        ASSERT_NO_FATAL_FAILURE(StartStandin(arguments));
        ASSERT_NO_FATAL_FAILURE(AttachToStandin());
        ASSERT_TRUE(WaitFor([&] { return Ready() || Stopped(); })) << Output();
        ASSERT_TRUE(Ready()) << Output();
    }
    bool Ready() const { return output.find("# SIP calls through liblinphone ") != std::string::npos; }
    bool Stopped() const { return output.find("# SIP calls stopped") != std::string::npos; }

    void Command(const std::string& text) { ASSERT_EQ(Send(attaches[0].window, text), 1) << text; }
    bool Got(const std::string& text) {
        return WaitFor([&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); });
    }
    // The reply to a GET, which repeats the question: "GET CALL 1 TYPE" -> "CALL 1 TYPE ...".
    std::string Ask(const std::string& question) {
        const std::string echo = question.substr(4) + " ";
        const std::size_t before = texts.size();
        Command(question);
        std::string answer = "(none)";
        WaitFor([&] {
            for (std::size_t n = before; n < texts.size(); ++n)
                if (texts[n].starts_with(echo) || texts[n].starts_with("ERROR")) return answer = texts[n], true;
            return false;
        });
        return answer;
    }
    // The texts about call `id`'s status and failure reason, in order.
    Texts StatusTexts(int id) const {
        const std::string prefix = "CALL " + std::to_string(id) + " ";
        Texts status;
        for (const auto& text : texts)
            if (text.starts_with(prefix + "STATUS ") || text.starts_with(prefix + "FAILUREREASON "))
                status.push_back(text);
        return status;
    }
    QTemporaryDir files;
    test_support::SippProcess sipp;
};

// The far end turns the call down; the status says how.
struct Refusal {
    std::string status;  // sipp's final response
    std::string target;
    Texts expected;  // after UNPLACED and ROUTING
    std::string requestLine;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.status; }

class RefusedCalls : public RealCalls, public testing::WithParamInterface<Refusal> {};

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
    testing::Values(Refusal{"486 Busy Here", "echo123", {"CALL 1 STATUS BUSY"}, "INVITE sip:echo123@"},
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
}

TEST_F(RealCalls, IncomingCallAnswered) {
    const int port = test_support::FreeUdpPort();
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
    const int port = test_support::FreeUdpPort();
    const QString us = QStringLiteral("127.0.0.1:%1").arg(port);
    ASSERT_NO_FATAL_FAILURE(StartSip({QStringLiteral("--sip-listen"), us}));
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uac_cancel.xml")},
                           {us, QStringLiteral("-s"), QStringLiteral("tolvane.operator")}));
    ASSERT_TRUE(Got("CALL 1 STATUS MISSED")) << Output();
    EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS RINGING", "CALL 1 STATUS MISSED"}));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
}

// The stand-in with SIP calls that cannot work: it says why, and answers on.
class BrokenSip : public RealCalls {
protected:
    void ExpectAnsweringWithoutSipCalls(const QStringList& arguments, const std::string& why) {
        ASSERT_NO_FATAL_FAILURE(StartStandin(arguments));
        ASSERT_NO_FATAL_FAILURE(AttachToStandin());
        ASSERT_TRUE(WaitFor([&] { return Stopped(); })) << Output();
        EXPECT_NE(output.find(why), std::string::npos) << Output();
        Command("PING");
        EXPECT_TRUE(Got("PONG")) << Output();
        Command("CALL echo123");
        ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
        EXPECT_EQ(StatusTexts(1), (Texts{"CALL 1 STATUS UNPLACED", "CALL 1 FAILUREREASON 1", "CALL 1 STATUS FAILED"}));
    }
};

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

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
