#pragma once
// Wire bytes of the single-gas dock's replies for the control-input tests:
// patterns that show every byte, with bytes inside the data that look like
// frames ("EVT", "NAK", "ACK"), so that a reader that takes data for frames
// is caught.

#include <QByteArray>

namespace dock_wire {

// The 248-byte configuration image of a dock with the given firmware (x 100,
// wire bytes 12-13). Frame-like bytes: "EVT3" + 1 at 30, "EVT" at 40, "NAK"
// at 60, "EVT3" at 130, "EVT7" + 9 at 150, "NAK" at 180, "ACK" at 200.
inline QByteArray ConfigImage(int Firmware)
{
    QByteArray img(248, '\0');
    for (int k = 0; k < 248; ++k)
        img[k] = char((k * 11 + 5) & 0xFF);
    img[12] = char(Firmware >> 8);
    img[13] = char(Firmware & 0xFF);
    img.replace(30, 5, QByteArray("EVT3") + char(1));
    img.replace(40, 3, "EVT");
    img.replace(60, 3, "NAK");
    img.replace(130, 4, "EVT3");
    img.replace(150, 5, QByteArray("EVT7") + char(9));
    img.replace(180, 3, "NAK");
    img.replace(200, 3, "ACK");
    return img;
}

// A 34-byte test record as the dock sends it.
inline QByteArray TestRecord()
{
    QByteArray rec(34, '\0');
    for (int k = 0; k < 34; ++k)
        rec[k] = char(0xA0 + k);
    return rec;
}

}  // namespace dock_wire
