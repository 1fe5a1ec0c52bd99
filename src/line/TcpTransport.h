#pragma once

#include "line/LineSocket.h"
#include "line/LineTransport.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>

// A TCP connection to a serial-to-Ethernet converter in front of the board: a transparent converter that
// carries the RTU frames both ways unchanged (rtu-tcp://), or a Modbus TCP gateway (tcp://). Either way the
// transport carries bytes and nothing else; the exchange frames them (the Modbus TCP header is a codec of
// the protocol library).
//
// A connection refused, reset or closed is a port that cannot be opened or went away: the open fails, or
// the transport closes and says lost(), after what came before the end is read.
//
// The connection is a plain non-blocking socket watched by socket notifiers: the command line starts
// without a network library. A numeric address is used as given; a host name is looked up on a thread of
// its own, so a slow name server holds the open no longer than the connect allowance.
class TcpTransport : public LineTransport
{
    Q_OBJECT

public:
    TcpTransport(km::Framing framing, const QString& host, quint16 port, QObject* parent = nullptr);
    ~TcpTransport() override;

    bool open(int baud) override;
    // The connection is made on a thread of its own, so a converter that never takes it holds nothing up.
    void openLater(int baud, std::function<void(bool)> done) override;
    bool opening() const override { return m_opening; }
    void close() override;
    bool isOpen() const override { return m_open; }
    void write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    qint64 bytesAvailable() const override;
    km::LineFacts facts() const override;

    // Why the last open found no connection (no such host, refused, no answer); None after one that did.
    LineSocket::ConnectFailure connectFailure() const { return m_connectFailure; }
    QString host() const { return m_host; }

    // The time a converter on a local network or a VPN takes beyond the serial line's own.
    static constexpr std::chrono::milliseconds kNetworkAllowance{250};
    // How long an open waits for the converter to take the connection, the name's lookup included.
    static constexpr int kConnectTimeoutMs = 3000;

private:
    void onReadable();
    void onWritable();
    void sendPending();
    // Reads what the socket holds into the buffer; whether bytes came.
    bool readArrived();
    void connectDecided(LineSocket::Handle fd, quint64 attempt, LineSocket::ConnectFailure failure);
    void adopt(LineSocket::Handle fd);
    void closeSocket();

    km::Framing m_framing;
    QString m_host;
    quint16 m_port;
    LineSocket::Handle m_fd = LineSocket::kNone;
    QSocketNotifier m_readable{QSocketNotifier::Read};
    QSocketNotifier m_writable{QSocketNotifier::Write};
    bool m_open = false;
    LineSocket::ConnectFailure m_connectFailure = LineSocket::ConnectFailure::None;
    bool m_ended = false;     // the converter closed or reset the connection; what it sent is still read
    quint64 m_connection = 0; // counts the connections, so an event of one closed in between is dropped
    QByteArray m_unsent;      // bytes the socket could not take at once
    QByteArray m_buffer;      // what came and is not taken yet

    // openLater(): the connect pending, and who its thread may still tell (cleared when this goes).
    struct Relay;
    std::shared_ptr<Relay> m_relay;
    bool m_opening = false;
    quint64 m_attempt = 0;
    std::function<void(bool)> m_done;
};
