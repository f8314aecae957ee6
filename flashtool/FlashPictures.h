#pragma once
// The two pictures of the flash upload window, drawn rather than loaded: the
// single-gas instrument and the dock.

#include <QPixmap>
#include <QSize>

namespace flashpictures {

QPixmap InstrumentPicture(const QSize& Size);
QPixmap DockPicture(const QSize& Size);

}  // namespace flashpictures
