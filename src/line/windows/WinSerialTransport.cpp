#include "line/windows/WinSerialTransport.h"

#include "line/ComName.h"

#include <QWinEventNotifier>

#include <algorithm>

#include <windows.h>

namespace {

// The errors a pending call ends with when the adapter is unplugged or the driver gives the port up (wine's
// serial port on a terminal that hung up ends the read with a broken pipe and then is "not ready").
bool DeviceGone(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND || error == ERROR_OPERATION_ABORTED ||
           error == ERROR_DEVICE_REMOVED || error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE ||
           error == ERROR_BROKEN_PIPE || error == ERROR_NOT_READY || error == ERROR_DEV_NOT_EXIST;
}

// Whether the port still answers: a read that ended in an error is told apart from a vanished adapter.
bool PortAnswers(HANDLE port)
{
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(port, &errors, &status) != 0;
}

// Line errors the driver reports; only the first of a batch is told.
bool LineError(DWORD errors, LineTransport::Notice& notice)
{
    if (errors & CE_BREAK)
        notice = LineTransport::Notice::Break;
    else if (errors & CE_FRAME)
        notice = LineTransport::Notice::Framing;
    else if (errors & (CE_OVERRUN | CE_RXOVER))
        notice = LineTransport::Notice::Overrun;
    else if (errors & CE_RXPARITY)
        notice = LineTransport::Notice::Parity;
    else
        return false;
    return true;
}

} // namespace

struct WinSerialTransport::Pending {
    OVERLAPPED read{};   // the ReadFile in flight while the port is open
    char chunk[4096];    // what it reads into
    bool reading = false;
    OVERLAPPED write{};  // WriteFile of the last request
    QByteArray written;  // its bytes, kept until the driver is done with them
    bool writing = false;

    Pending()
    {
        // Manual-reset, as overlapped calls need: the call resets it when it starts.
        read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Pending()
    {
        for (HANDLE event : {read.hEvent, write.hEvent})
            if (event)
                CloseHandle(event);
    }
    bool ready() const { return read.hEvent && write.hEvent; }
};

WinSerialTransport::WinSerialTransport(int comPort, const QString& devicePath, QObject* parent)
    : LineTransport(parent), m_comPort(comPort), m_devicePath(devicePath)
{
}

WinSerialTransport::~WinSerialTransport()
{
    // The port is released with the window; no event may reach a half-destroyed transport.
    close();
}

bool WinSerialTransport::open(int baud)
{
    if (m_handle)
        return false;

    m_openError = 0;
    m_deviceName = m_devicePath.isEmpty() ? ComDevice(m_comPort) : m_devicePath;
    if (m_deviceName.isEmpty() || baud <= 0) {
        m_openError = ERROR_INVALID_PARAMETER;
        return false;
    }
    auto pending = std::make_unique<Pending>();
    if (!pending->ready()) {
        m_openError = GetLastError();
        return false;
    }

    // No sharing: a port another program holds fails here with ERROR_ACCESS_DENIED, and while we hold
    // it nobody else opens it. That is the lock.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(m_deviceName.utf16()), GENERIC_READ | GENERIC_WRITE,
                                0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_openError = GetLastError();
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(handle, &dcb);
    if (ok) {
        // 8N1, no handshake: the board's RS-485 adapters need none, and a CTS or DSR line left floating
        // must not hold a request back.
        dcb.BaudRate = DWORD(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = FALSE; // a framing error must not stall every later call
        ok = SetCommState(handle, &dcb);
    }
    if (ok) {
        // The read in flight waits for the first byte without limit, then returns with the count it asked
        // for, or once the line has been quiet for a millisecond with what came (a reply shorter than the
        // one due, a torn one). (All time-outs zero would wait for the whole count without end; the
        // documented "return at once or with the first byte" setting is not honoured by every driver,
        // wine's among them.) Writes are given the time 8 bytes take at 2400 baud, many times over.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 1;
        timeouts.WriteTotalTimeoutConstant = 2000;
        ok = SetCommTimeouts(handle, &timeouts) && SetupComm(handle, 4096, 4096);
    }
    if (!ok) {
        m_openError = GetLastError();
        CloseHandle(handle);
        return false;
    }

    m_handle = handle;
    m_pending = std::move(pending);
    m_buffer.clear();
    m_lineErrors = 0;
    m_wake = std::make_unique<QWinEventNotifier>(m_pending->read.hEvent);
    connect(m_wake.get(), &QWinEventNotifier::activated, this, &WinSerialTransport::onWake);
    if (!startRead()) {
        const DWORD error = GetLastError();
        close();
        m_openError = error;
        return false;
    }
    return true;
}

void WinSerialTransport::close()
{
    if (!m_handle)
        return;
    m_wake.reset(); // before the cancel: the aborted read is ours, no lost device
    HANDLE handle = m_handle;
    m_handle = nullptr;
    // Every call in flight ends before its OVERLAPPED goes away with m_pending.
    CancelIo(handle);
    DWORD ignored = 0;
    if (m_pending->reading)
        GetOverlappedResult(handle, &m_pending->read, &ignored, TRUE);
    if (m_pending->writing)
        GetOverlappedResult(handle, &m_pending->write, &ignored, TRUE);
    CloseHandle(handle);
    m_pending.reset();
}

unsigned long WinSerialTransport::readCount()
{
    // The rest of what the serial component waits for: the read returns as its last byte comes, where one
    // left to the line's quiet would return a millisecond and more later (at 38400 baud, a tenth of a
    // reply's time on the wire). The count of a read in flight is never changed (cancelled, a read may
    // lose what it had taken under wine), so once that count is in, the next read asks for what the
    // driver holds now, or for the next byte: a read in flight between two exchanges wakes at the first
    // byte of the next reply, and the count asked then is the reply's.
    const qsizetype due = m_wakeCount - m_buffer.size();
    if (due > 0)
        return DWORD(std::min<qsizetype>(due, qsizetype(sizeof m_pending->chunk)));
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(m_handle, &errors, &status))
        return 1;
    m_lineErrors |= errors; // told with the next wake, as if it had found them
    return std::clamp<DWORD>(status.cbInQue, 1, DWORD(sizeof m_pending->chunk));
}

bool WinSerialTransport::startRead()
{
    DWORD got = 0;
    m_pending->reading = true;
    if (ReadFile(m_handle, m_pending->chunk, readCount(), &got, &m_pending->read))
        return SetEvent(m_pending->read.hEvent); // done at once: taken by the next harvest all the same
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING)
        return true;
    m_pending->reading = false;
    // A read refused at once while the port still answers is tried again at the next wake.
    return !DeviceGone(error) && PortAnswers(m_handle) && SetEvent(m_pending->read.hEvent);
}

qsizetype WinSerialTransport::harvest()
{
    qsizetype came = 0;
    for (int rounds = 0; m_handle && rounds < 64; ++rounds) {
        DWORD got = 0;
        if (m_pending->reading) {
            if (!GetOverlappedResult(m_handle, &m_pending->read, &got, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE)
                    return came; // waiting for the next byte: all there was is taken
                // An error (aborted, access denied, a broken pipe) is how an unplugged adapter shows, but
                // also how a driver ends a read it gives up for reasons of its own: the port itself tells
                // which. A port that no longer answers is gone, whatever the read's error was.
                if (!PortAnswers(m_handle))
                    return -1;
                got = 0;
            }
            m_pending->reading = false;
            const bool due = m_buffer.size() < m_wakeCount;
            m_buffer.append(m_pending->chunk, qsizetype(got));
            bound(m_buffer); // a babbling line keeps no more than an exchange can owe
            came += qsizetype(got);
            // What the serial component waits for is in: told now, not once the bytes streaming after it
            // (a late reply's, a babbling line's) have been read as well.
            if (due && m_buffer.size() >= m_wakeCount)
                return startRead() ? came : -1;
        }
        if (!startRead())
            return -1;
    }
    return came;
}

void WinSerialTransport::onWake()
{
    if (!m_handle)
        return;
    const qsizetype came = harvest();
    if (came < 0) {
        gone();
        return;
    }
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(m_handle, &errors, &status)) {
        if (DeviceGone(GetLastError())) {
            gone();
            return;
        }
        errors = 0;
    }
    errors |= m_lineErrors;
    m_lineErrors = 0;
    Notice what{};
    if (LineError(errors, what))
        emit notice(what);
    // A wake that brought nothing tells nothing.
    if (m_handle && came > 0)
        emit readyRead();
}

bool WinSerialTransport::finishWrite(bool wait)
{
    if (!m_pending->writing)
        return true;
    DWORD sent = 0;
    if (!GetOverlappedResult(m_handle, &m_pending->write, &sent, wait ? TRUE : FALSE) &&
        GetLastError() == ERROR_IO_INCOMPLETE)
        return false;
    m_pending->writing = false;
    m_pending->written.clear();
    return true;
}

void WinSerialTransport::gone(Tell tell)
{
    // The adapter was unplugged: left open, every call would fail again at once. Close and tell once.
    // Found inside a call the user made (a read, a write), it is told after that call returns, as every
    // other event is.
    close();
    if (tell == Tell::Now)
        emit lost();
    else
        QMetaObject::invokeMethod(this, [this] { emit lost(); }, Qt::QueuedConnection);
}

qint64 WinSerialTransport::bytesAvailable() const
{
    // What the read in flight has read belongs to the count; taking it changes nothing a caller sees.
    auto* self = const_cast<WinSerialTransport*>(this);
    if (m_handle && self->harvest() < 0)
        self->gone(Tell::Later);
    if (!m_handle)
        return m_buffer.size();
    COMSTAT status{};
    DWORD errors = 0;
    const DWORD queued = ClearCommError(m_handle, &errors, &status) ? status.cbInQue : 0;
    return m_buffer.size() + qint64(queued);
}

void WinSerialTransport::discardOutput()
{
    if (!m_handle)
        return;
    // Only the transmit side: what was not sent yet of an earlier request.
    PurgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
    finishWrite(true);
}

void WinSerialTransport::setWakeCount(int count)
{
    // Taken by the next read; the one in flight keeps its count (see readCount).
    m_wakeCount = std::clamp(count, 1, int(sizeof(Pending::chunk)));
}

void WinSerialTransport::write(const QByteArray& bytes)
{
    if (!m_handle || bytes.isEmpty())
        return;
    // One request at a time is on the line; an earlier one still being sent is let finish first.
    finishWrite(true);
    m_pending->written = bytes;
    DWORD sent = 0;
    if (WriteFile(m_handle, m_pending->written.constData(), DWORD(m_pending->written.size()), &sent,
                  &m_pending->write)) {
        m_pending->written.clear();
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        m_pending->writing = true;
        return;
    }
    m_pending->written.clear();
    if (DeviceGone(error))
        gone(Tell::Later);
    else
        QMetaObject::invokeMethod(this, [this] { emit notice(Notice::IoError); }, Qt::QueuedConnection);
}

QByteArray WinSerialTransport::readAll()
{
    // Read and taken, never PurgeComm(PURGE_RXCLEAR): a purge also drops bytes the driver queued a
    // moment ago, which may belong to whatever comes next.
    const bool wasOpen = m_handle != nullptr;
    if (wasOpen && harvest() < 0) {
        QByteArray taken;
        taken.swap(m_buffer);
        gone(Tell::Later);
        return taken;
    }
    QByteArray taken;
    taken.swap(m_buffer);
    return taken;
}

km::LineFacts WinSerialTransport::facts() const
{
    // Windows does not tell a virtual COM port (a USB CDC device, a port pair, wine's pseudo-terminals) from
    // a wire, so no wire time is vouched for: the rule on frames too soon to be the answer has nothing to
    // go by here.
    km::LineFacts facts;
    facts.framing = km::Framing::Rtu;
    return facts;
}
