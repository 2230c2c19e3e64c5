// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The stand-in placing real calls, attached from the test over the bus: the
// commands and answers of a test, and WAV files to send and to measure.

#include "tests/support/standin_bus_fixture.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

// The fixtures drive the stand-in's own types.
using namespace ::tolvane::phone;

using Texts = std::vector<std::string>;

// A 16-bit mono WAV of a 440 Hz tone at 8 kHz, `seconds` long.
inline bool WriteToneWav(const QString& path, int seconds) {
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

// The 16-bit samples of a WAV file's data chunk; nothing when unreadable.
inline std::optional<std::vector<qint16>> WavSamples(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto data = bytes.indexOf("data");
    if (data < 0) return std::nullopt;
    std::vector<qint16> samples;
    for (qsizetype at = data + 8; at + 1 < bytes.size(); at += 2)
        samples.push_back(
            static_cast<qint16>(static_cast<quint8>(bytes[at]) | (static_cast<quint8>(bytes[at + 1]) << 8)));
    return samples;
}

// The RMS of the 16-bit samples of a WAV file's data chunk; -1 when unreadable.
inline double WavRms(const QString& path) {
    const auto samples = WavSamples(path);
    if (!samples || samples->empty()) return -1;
    double sum = 0;
    for (const qint16 sample : *samples) sum += double(sample) * sample;
    return std::sqrt(sum / double(samples->size()));
}

class SipStandin : public StandinOnTheBus {
protected:
    // The stand-in with SIP calls (`arguments` name the domain), attached,
    // its user agent ready.
    void StartWithSip(QStringList arguments) {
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
};

}  // namespace tolvane::testing
