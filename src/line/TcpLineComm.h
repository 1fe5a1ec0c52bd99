#pragma once

#include "line/LineSocket.h"
#include "line/SerialComponent.h"
#include "protocol/ReplyRules.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <optional>

// The serial component on a TCP connection to a serial-to-Ethernet converter in front of the board.
//
// Framing::Rtu: a transparent converter; the RTU frames, CRC included, pass both ways unchanged.
// Framing::ModbusTcp: a Modbus TCP gateway. The component translates at its edge so that the exchange
// above sees RTU frames as on a serial line: a request loses its CRC and gains an MBAP header with a
// transaction id of its own and the station as unit id; a reply is handed on only when its header is the
// request's (transaction id, protocol id 0, the length the request's answer has, the station asked), and
// then as the RTU frame it stands for, CRC added, so the shared reply checks judge it like any other.
// Any other reply is a non-answer: it is counted and reported through nonAnswer(), never handed on. A
// header the stream cannot be framed by (a protocol id other than 0, a length no frame has, or not the
// length of the answer to the request outstanding) closes the connection and makes it again, as a Modbus
// TCP master does, so that the stream is never read out of step; the new connection is made without
// holding the caller up, as openLater() makes one.
//
// A connection refused, reset or closed is a port that cannot be opened or went away: the open fails,
// or the port closes and raises one comEventDeviceLost.
//
// The connection is a plain non-blocking socket watched by socket notifiers: the command line starts
// without a network library. A numeric address is used as given; a host name is looked up on a thread of
// its own, so a slow name server holds the open no longer than the connect allowance.
class TcpLineComm : public SerialComponent
{
    Q_OBJECT

public:
    enum class Framing { Rtu, ModbusTcp };

    TcpLineComm(Framing framing, const QString& host, quint16 port, QObject* parent = nullptr);
    ~TcpLineComm() override;

    bool PortOpen() const override { return m_open; }
    bool setPortOpen(bool open) override;
    // The connection is made on a thread of its own, so a converter that never takes it holds nothing up.
    void openLater(std::function<void(bool)> done) override;
    bool opening() const override { return m_opening; }

    void setInBufferCount(int count) override;
    int InBufferCount() const override;
    void setOutBufferCount(int count) override;

    void setOutput(const QByteArray& bytes) override;
    QByteArray Input() override;

    std::chrono::microseconds networkAllowance() const override { return kNetworkAllowance; }
    bool hidesBoardAddress() const override { return m_framing == Framing::ModbusTcp; }

    // Why the last open found no connection (no such host, refused, no answer); None after one that did.
    LineSocket::ConnectFailure connectFailure() const { return m_connectFailure; }
    QString host() const { return m_host; }

    // The converter's serial side runs at a rate the network does not tell: the board's fastest bounds
    // how soon a reply can be whole. A Modbus TCP gateway's transaction id tells the answer instead.
    int wireBaud() const override { return m_framing == Framing::Rtu ? kFastestSerialBaud : 0; }
    static constexpr int kFastestSerialBaud = 38400;

    // Replies a Modbus TCP gateway sent that were not the answer to the request outstanding.
    int nonAnswers() const { return m_nonAnswers; }
    // Connections made again after a reply that could not be framed (bad protocol id, impossible length).
    int reconnects() const { return m_reconnects; }

    // The time a converter on a local network or a VPN takes beyond the serial line's own.
    static constexpr std::chrono::milliseconds kNetworkAllowance{250};
    // How long an open waits for the converter to take the connection, the name's lookup included.
    static constexpr int kConnectTimeoutMs = 3000;

signals:
    // A Modbus TCP reply that is not the answer: its bytes as received and why it is not.
    void nonAnswer(const QByteArray& adu, const QString& reason);

private:
    void onReadable();
    void onWritable();
    void sendPending();
    void onLost();
    bool readArrived(); // whether bytes came
    void takeAdus();
    QString refusal(const QByteArray& adu) const;
    QString framingError(const QByteArray& header) const;
    bool connectSocket();
    void reconnect();
    void connectDecided(LineSocket::Handle fd, quint64 attempt, LineSocket::ConnectFailure failure);
    void adopt(LineSocket::Handle fd);
    void closeSocket();

    Framing m_framing;
    QString m_host;
    quint16 m_port;
    LineSocket::Handle m_fd = LineSocket::kNone;
    QSocketNotifier m_readable{QSocketNotifier::Read};
    QSocketNotifier m_writable{QSocketNotifier::Write};
    bool m_open = false;
    LineSocket::ConnectFailure m_connectFailure = LineSocket::ConnectFailure::None;
    bool m_ended = false;       // the converter closed or reset the connection; what it sent is still read
    quint64 m_connection = 0;   // counts the connections, so an event of one closed in between is dropped
    QByteArray m_unsent;        // request bytes the socket could not take at once
    QByteArray m_buffer; // what the exchange takes: RTU bytes as they would come off a serial line
    QByteArray m_raw;    // Modbus TCP: bytes of replies not yet whole

    // Modbus TCP: the request outstanding.
    quint16 m_transaction = 0;
    std::optional<km::ExpectedReply> m_expected;
    bool m_answered = false;
    int m_nonAnswers = 0;
    int m_reconnects = 0;

    // openLater(): the connect pending, and who its thread may still tell (cleared when this goes).
    struct Relay;
    std::shared_ptr<Relay> m_relay;
    bool m_opening = false;
    quint64 m_attempt = 0;
    std::function<void(bool)> m_done;
};
