/*
 * Decodes bytes to a QString, then replaces the control characters one by one.
 */
#include "station/shown_text.h"

#include <QStringDecoder>

QString ShownText(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // One bad sequence turns the whole text to Latin-1, where every byte has a character: a lone
    // 0xE9 shows as "é".
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Covers the controls below 0x20, DEL and 0x80 to 0x9f; the byte 0x1b becomes the four
        // characters "\x1b".
        const bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
        if (!control)
            shown += c;
        else if (code == '\n')
            shown += QStringLiteral("\\n");
        else if (code == '\r')
            shown += QStringLiteral("\\r");
        else if (code == '\t')
            shown += QStringLiteral("\\t");
        else
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QChar('0'));
    }
    return shown;
}
