#pragma once
// One endpoint of a USB dock opened as a pipe file. The GUI thread queues
// output and takes input; the device's polling thread services the pipe.
// Both buffers are shared between those two threads and guarded.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

using TOnPipeData = std::function<void(QObject* Sender, int Pipe, int Count)>;
using TOnPipeError = std::function<void(QObject* Sender, int Pipe, int Error)>;
using TOnOpenPipeError = std::function<void(QObject* Sender, int Pipe, int Error, const QString& PipePath)>;

class TUSBPipe : public QObject {
    Q_OBJECT
public:
    // Endpoint is the first 8 bytes of the endpoint's descriptor.
    TUSBPipe(QObject* Owner, const QString& DeviceName, const std::array<uint8_t, 8>& Endpoint,
             int PipeNumber, int NominalReadSize);
    ~TUSBPipe() override;

    const QString& DeviceName() const;
    int PipeNumber() const;
    int InputBufferCount() const;
    int OutputBufferCount() const;
    int InputTrigger() const;
    void SetInputTrigger(int Value);
    bool IsInput() const;           // bit 7 of the endpoint address
    int MaxPacketSize() const;
    const std::array<uint8_t, 8>& EndpointDescriptor() const;
    int NominalReadSize() const;
    void SetNominalReadSize(int Value);
    bool IsOpen() const;

    // Raised on the polling thread.
    TOnPipeData OnData;
    TOnPipeError OnError;
    TOnOpenPipeError OnOpenError;

    bool Open();
    void Close();
    // GUI thread: returns and empties the input buffer.
    QByteArray TakeInput();
    // GUI thread: waits (pumping the event loop) until earlier output is gone,
    // then queues Data. Returns Count, or -1 when the pipe is not open or was
    // closed, or its device went away, while waiting.
    int QueueOutput(const QByteArray& Data, int Count);
    // Polling thread: one pass over the pipe.
    void Service();

private:
    friend class TUSBDevicePrivate;
    // One pass of Service; true when the pipe has more to do at once (output
    // still pending, or the read stopped at its per-pass limit).
    bool ServicePass();
    bool ServiceInput();
    bool ServiceOutput();

    struct Impl;
    std::unique_ptr<Impl> D;
};
