// Font descriptions to QFont, with stand-ins for Japanese faces that are not installed.
#include "qtfont.h"

#include <QFontDatabase>
#include <QStringList>

#include "cp932.h"
#include "qttext.h"

namespace hexpeek {
namespace {

/// The stand-in for a face this system does not have, or the face itself.
QString AvailableFace(const QString& face)
{
    if (QFontDatabase::families().contains(face)) {
        return face;
    }
    static const QString kProportional = ToQString(cp932::Text("ＭＳ Ｐゴシック"));
    static const QString kFixed = ToQString(cp932::Text("ＭＳ ゴシック"));
    if (face == kProportional) {
        return QStringLiteral("IPAPGothic");
    }
    if (face == kFixed) {
        return QStringLiteral("IPAGothic");
    }
    return face;
}

}  // namespace

QFont ToQFont(const TFont& font)
{
    QFont result(AvailableFace(ToQString(font.Name)));
    // A negative height is the character height in pixels; a positive one the cell height, which
    // the em square approximates closely enough for these faces.
    result.setPixelSize(std::max(1, font.Height < 0 ? -font.Height : font.Height));
    result.setBold(font.Bold);
    if (result.family() == QStringLiteral("IPAGothic")) {
        result.setFixedPitch(true);
        result.setStyleHint(QFont::Monospace);
    }
    return result;
}

}  // namespace hexpeek
