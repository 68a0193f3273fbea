#pragma once
// Control texts are 8-bit byte strings in the core. Latin-1 maps each byte to one character
// and back, so nothing is lost or re-encoded between a file, the controls and the module.

#include <QString>
#include <QStringDecoder>

#include <string>

inline QString BytesToText(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string TextToBytes(const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}

// A message from the core that names no control text: UTF-8 where it is valid (file paths),
// else Latin-1. Messages that quote a control text are built with BytesToText.
inline QString MessageToText(const char* message) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArray(message));
    return utf8.hasError() ? QString::fromLatin1(message) : text;
}
