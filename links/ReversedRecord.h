#pragma once
// Field access for the dock's fixed-size records (the configuration record
// and the test record). The dock sends such a record as the PC's layout
// reversed as a whole: a field of Width bytes at PC offset Offset is found at
// wire bytes Size - Offset - Width onwards, a number big-endian. A record
// layout is described once (a Layout function over the record and a codec)
// and read with TReader or written with TWriter. The caller checks the wire
// image's length (Size bytes) before reading.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace reversedrecord {

// First wire byte of a field of Width bytes at PC offset Offset.
template <int Size>
constexpr int WireStart(int Offset, int Width)
{
    return Size - Offset - Width;
}

// Reads the fields out of a wire image of Size bytes.
template <int Size>
struct TReader {
    std::span<const uint8_t> Wire;

    template <class T>
    void Number(int Offset, T& Value)
    {
        const int start = WireStart<Size>(Offset, sizeof(T));
        uint32_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v = (v << 8) | Wire[start + i];
        Value = static_cast<T>(v);  // two's complement for the signed fields
    }
    template <size_t N>
    void Array(int Offset, std::array<uint8_t, N>& Field)
    {
        std::copy_n(Wire.begin() + WireStart<Size>(Offset, N), N, Field.begin());
    }
    // N numbers of type T one after the other from PC offset Offset.
    template <class T, size_t N>
    void Slots(int Offset, std::array<T, N>& Field)
    {
        for (size_t k = 0; k < N; ++k)
            Number(Offset + int(k * sizeof(T)), Field[k]);
    }
};

// Writes the fields into a wire image of Size bytes.
template <int Size>
struct TWriter {
    std::span<uint8_t> Wire;

    template <class T>
    void Number(int Offset, const T& Value)
    {
        const int start = WireStart<Size>(Offset, sizeof(T));
        uint32_t v = static_cast<std::make_unsigned_t<T>>(Value);
        for (int i = int(sizeof(T)) - 1; i >= 0; --i) {
            Wire[start + i] = uint8_t(v & 0xFF);
            v >>= 8;
        }
    }
    template <size_t N>
    void Array(int Offset, const std::array<uint8_t, N>& Field)
    {
        std::copy(Field.begin(), Field.end(), Wire.begin() + WireStart<Size>(Offset, N));
    }
    template <class T, size_t N>
    void Slots(int Offset, const std::array<T, N>& Field)
    {
        for (size_t k = 0; k < N; ++k)
            Number(Offset + int(k * sizeof(T)), Field[k]);
    }
};

}  // namespace reversedrecord
