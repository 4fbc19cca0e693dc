// Code page 932 to and from Qt's Unicode strings, over the layer's own converter.
#include "qttext.h"

#include <QList>

#include "cp932.h"

namespace hexpeek {

QString ToQString(std::string_view cp932)
{
    const std::string utf8 = cp932::ToUtf8(cp932);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> FromQStringExact(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return cp932::FromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string FromQString(const QString& text)
{
    if (auto whole = FromQStringExact(text)) {
        return *std::move(whole);
    }
    // Some character does not convert: go one code point at a time and mark only those.
    std::string out;
    for (const char32_t codePoint : text.toUcs4()) {
        const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
        if (auto one = cp932::FromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
            out += *one;
        } else {
            out += cp932::kUnrepresentableMark;
        }
    }
    return out;
}

}  // namespace hexpeek
