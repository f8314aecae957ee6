#pragma once
// What every fuzz harness shares: a check that stops the run with a message
// (so a wrong result counts as a finding, not only a crash), byte views, and
// a quiet environment (dialogs and Qt log messages go nowhere, so that a long
// run is not slowed by output). FuzzSupport.cpp sets that environment up in
// LLVMFuzzerInitialize, which every harness gets by linking it.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzzsupport {

[[noreturn]] void Fail(const char* Condition, const char* File, int Line);

inline QByteArray Bytes(const uint8_t* Data, size_t Size)
{
    return QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size));
}
inline QByteArray Bytes(const std::vector<uint8_t>& Data) { return Bytes(Data.data(), Data.size()); }
inline QByteArray Bytes(const std::string& Data) { return QByteArray(Data.data(), qsizetype(Data.size())); }

inline std::span<const uint8_t> Span(const QByteArray& Data)
{
    return {reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size())};
}

// The next piece of the input as bytes (a length chosen by the input, at most Max).
inline QByteArray Piece(FuzzedDataProvider& In, size_t Max = 4096)
{
    return Bytes(In.ConsumeRandomLengthString(Max));
}

}  // namespace fuzzsupport

#define FUZZ_CHECK(Condition)                                           \
    do {                                                                \
        if (!(Condition))                                               \
            ::fuzzsupport::Fail(#Condition, __FILE__, __LINE__);        \
    } while (false)
