#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Real speech for the transcription tests: a phrase spoken by flite with one of its natural
// voices (slt, awb, rms, kal16), resampled by sox to 16-bit mono PCM at 16 kHz.
namespace speech_fixture {

// Empty when flite or sox fails; error then says why.
QByteArray speak(const QString &voice, const QString &text, QString *error = nullptr);
// Quiet with a little noise, as a microphone hears a room.
QByteArray quiet(int ms);
// A pure tone at an amplitude well above any speech gate.
QByteArray tone(int hz, int ms);

// Lower-case words without punctuation.
QStringList words(const QString &text);
// Word error rate of heard against said: (substitutions + insertions + deletions) / said.
double wordErrorRate(const QString &said, const QString &heard);

} // namespace speech_fixture
