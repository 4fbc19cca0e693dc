// A log view as the paint benches draw it: the window's font, a window's size, the log's end in view.
#pragma once

#include <QFont>
#include <QString>

#include "logview.h"

namespace hexpeek::bench {

/// Sets `view` up as an 800 x 600 pixel log in 13-pixel IPAGothic, laid out and scrolled to the end
/// of its log, so that rendering its viewport paints the last page.
inline void ShowLastPage(LogView& view)
{
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(13);
    view.setFont(font);
    view.resize(800, 600);
    view.Refresh();
}

}  // namespace hexpeek::bench
