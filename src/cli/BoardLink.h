#pragma once

#include "cli/BoardAnswer.h"
#include "cli/LineOptions.h"
#include "line/LineExchange.h"
#include "line/LineComm.h"
#include "protocol/RequestFrame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>

// The command line's side of the serial line: the same serial component and the same exchange the
// window uses, one request at a time, each waited for until its reply is judged or its deadline passes.
class BoardLink : public QObject
{
    Q_OBJECT

public:
    explicit BoardLink(const LineOptions& options, QObject* parent = nullptr);

    // Opens the port at `baud` (closing it first when it is open at another speed).
    bool open(int baud);
    void close();
    bool isOpen() const { return m_port.PortOpen(); }
    int baud() const { return m_baud; }
    // "COM1 (/dev/ttyS0)", the device path or the converter's URL, for messages.
    QString portName() const;
    // Why the port named nothing that can be opened (a COM-name file without a converter's URL); empty
    // when the open was tried.
    QString portError() const { return m_port.targetError(); }
    // The serial device the port opens (the device path, or the one the COM name stands for); empty when
    // the line runs through a converter.
    QString device() const;
    // The last open used or tried a converter; a Modbus TCP gateway among them.
    bool throughConverter() const { return m_port.throughConverter(); }
    bool throughGateway() const { return m_port.throughGateway(); }

    // Sends the request and waits for its verdict, sending again up to --retries times while it is not
    // answered; an exception reply is the board's answer and is not repeated.
    BoardAnswer ask(const km::RequestHeader& header);
    // The same with another allowance for the board (the scan's short sweep deadline) and retry count.
    BoardAnswer ask(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries);

private:
    BoardAnswer once(const km::RequestFrame& frame, std::chrono::microseconds turnaround);
    void settle(BoardAnswer& answer);
    std::chrono::microseconds withNetwork(std::chrono::microseconds turnaround) const;
    // --trace: one line a frame on standard error.
    // `more`: bytes that came beyond `bytes`, counted in the line.
    void trace(double atMs, const char* direction, const QByteArray& bytes, const QString& verdict, qint64 more = 0);
    void traceAnswer(double atMs, const BoardAnswer& answer);
    double elapsedMs() const { return double(m_started.nsecsElapsed()) / 1e6; }
    BoardAnswer askWith(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries);

    QElapsedTimer m_started;
    double m_sentAtMs = 0;
    LineOptions m_options;
    LineComm m_port;
    LineExchange m_exchange{&m_port};
    int m_baud = 0;
};
