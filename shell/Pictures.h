#pragma once
// The pictures of the splash window and the about box, drawn at run time:
// the company logo, the dock and the instrument.

#include <QPixmap>

// The logo is at least as wide as its name needs.
QPixmap CompanyLogoPicture(int Width = 180, int Height = 56);
QPixmap DockPicture(int Width = 150, int Height = 110);
QPixmap InstrumentPicture(int Width = 60, int Height = 110);
