#pragma once

#include "cli/BoardAnswer.h"
#include "cli/LineOptions.h"
#include "line/LineExchange.h"
#include "line/QtSerialComm.h"
#include "protocol/RequestFrame.h"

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
    // "COM1 (/dev/ttyS0)" or the device path, for messages.
    QString portName() const;
    // The device the port opens: the device path, or the one the COM name stands for.
    QString device() const;

    // Sends the request and waits for its verdict, sending again up to --retries times while it is not
    // answered; an exception reply is the board's answer and is not repeated.
    BoardAnswer ask(const km::RequestHeader& header);
    // The same with another allowance for the board (the scan's short sweep deadline) and retry count.
    BoardAnswer ask(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries);

private:
    BoardAnswer once(const km::RequestFrame& frame, std::chrono::microseconds turnaround);
    void settle(BoardAnswer& answer);

    LineOptions m_options;
    QtSerialComm m_port;
    LineExchange m_exchange{&m_port};
    int m_baud = 0;
};
