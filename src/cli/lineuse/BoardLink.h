#pragma once

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/LineOptions.h"
#include "line/LineComm.h"
#include "line/LineExchange.h"
#include "protocol/RequestFrame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>

class StopSignal;

// The command line's side of the serial line: the same serial component, the same exchange and the same
// send path the window uses, one request at a time, each waited for until its outcome is decided.
class BoardLink : public QObject
{
    Q_OBJECT

public:
    explicit BoardLink(const LineOptions& options, QObject* parent = nullptr);

    // Opens the port at `baud` (closing it first when it is open at another speed). A connect to a
    // converter is waited for without holding the event loop up: a stop asked meanwhile gives it up.
    bool open(int baud);
    void close();
    bool isOpen() const { return m_port.PortOpen(); }
    int baud() const { return m_baud; }
    // "COM1 (/dev/ttyS0)", the device path or the converter's URL, for messages.
    QString portName() const;
    // Why the port named nothing that can be opened (a COM-name file without a converter's URL); empty
    // when the open was tried.
    QString portError() const { return m_port.targetError(); }
    // Through a converter: why the last open found no connection, and the host it asked for.
    LineSocket::ConnectFailure connectFailure() const { return m_port.connectFailure(); }
    QString converterHost() const { return m_port.converterHost(); }
    // "COM1 (/dev/ttyS0) at 9600 baud" on a serial line; the converter's URL alone through one.
    QString lineText() const;

    // A stop asked from outside ends a connect being waited for and the request's retries: no further
    // attempt is sent once it holds.
    void setStop(const StopSignal* stop) { m_stop = stop; }
    bool stopAsked() const;

    // The serial device the last open used or tried (the device path, or the one the COM name stood
    // for); empty when the line runs through a converter or the port named no device.
    QString device() const;
    // The last open went to a converter (a URL, or a COM-name file naming one): its serial side runs at
    // the rate it was set to, which the tool cannot change from the network.
    bool throughConverter() const { return m_port.throughConverter(); }
    // The last open went to a Modbus TCP gateway: a reply's station byte is the unit asked, not the
    // board's address.
    bool hidesBoardAddress() const { return m_port.lineFacts().hidesBoardAddress(); }
    const LineOptions& options() const { return m_options; }
    // From the next open on, the line runs to the device at `path` instead (an adapter's stable name).
    void useDevice(const QString& path);

    // What the exchange has learnt of the line since it was opened: whether it echoes, whether it answers
    // faster than a wire could carry the frames.
    km::LineModel::Echo echo() const { return m_exchange.model().echo(); }
    bool fasterThanWire() const { return m_exchange.model().fasterThanWire(); }

    // Sends the request and waits for its verdict, sending again up to --retries times while it is not
    // answered; an exception reply is the board's answer and is not repeated.
    BoardAnswer ask(const km::RequestHeader& header);
    // Requests go to one station after another (a sweep): after a miss at which nothing came, the next
    // probe to another station goes at once, without waiting out the hold, since a late answer would carry
    // its own station; it is still seen, and counted in the answer's lateStations.
    void setSweeping(bool sweeping) { m_sweeping = sweeping; }
    // Waits until the line is free after the last request, taking what comes late meanwhile; the stations
    // whose late answers were seen outside any request's answer since the last call.
    std::vector<int> finish();
    // The same with another allowance for the board (the scan's short sweep deadline) and retry count.
    BoardAnswer ask(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries);

private:
    BoardAnswer once(const km::RequestFrame& frame, std::chrono::microseconds turnaround);
    void settle(BoardAnswer& answer);
    // Serves the event loop until the exchange's hold is over (or, with `stopEndsIt`, a stop is asked).
    void waitOutHold(bool stopEndsIt);
    std::chrono::microseconds withNetwork(std::chrono::microseconds turnaround) const;
    // --trace: one line a frame on standard error.
    // `more`: bytes that came beyond `bytes`, counted in the line.
    void trace(double atMs, const char* direction, const QByteArray& bytes, const QString& verdict, qint64 more = 0);
    void traceAnswer(double atMs, const BoardAnswer& answer);
    void onFound(const km::Finding& finding);
    double elapsedMs() const { return double(m_started.nsecsElapsed()) / 1e6; }
    BoardAnswer askWith(const km::RequestHeader& header, std::chrono::microseconds turnaround, int retries);

    QElapsedTimer m_started;
    double m_sentAtMs = 0;
    LineOptions m_options;
    LineComm m_port;
    LineExchange m_exchange{&m_port};
    int m_baud = 0;
    const StopSignal* m_stop = nullptr;
    bool m_sweeping = false;
    std::vector<int> m_lateSeen; // late answers' stations seen between requests
    int m_lastStation = 0;       // the station the last request went to
    BoardAnswer* m_asking = nullptr; // the answer being gathered, which findings add to
};
