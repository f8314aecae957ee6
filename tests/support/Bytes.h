#pragma once
// Wire bytes written as a list of numbers: Bytes({0xE6, 'A', 0}) holds one
// byte per value (taken modulo 256).

#include <QByteArray>

#include <cstdint>
#include <initializer_list>

namespace testing_support {

inline QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray b;
    b.reserve(int(Values.size()));
    for (int v : Values)
        b.append(char(uint8_t(v)));
    return b;
}

}  // namespace testing_support
