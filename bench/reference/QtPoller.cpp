// Reference: the least a Qt program does to poll the board. QSerialPort, a QTimer and one QLabel showing
// the 19 registers of each reply. No checks beyond the length: the floor the window is set against.
// Usage: km-ref-qt-poller DEVICE BAUD INTERVAL_MS
#include <QApplication>
#include <QLabel>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>

#include <cstdint>

namespace {

QByteArray WithCrc(QByteArray frame)
{
    std::uint16_t crc = 0xFFFF;
    for (const char c : frame) {
        crc ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(QString::fromLatin1(argv[2]).toInt());
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    const QByteArray request = WithCrc(QByteArray::fromHex("010300000013"));
    QLabel label;
    label.resize(600, 40);
    label.show();

    QByteArray reply;
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        reply += port.readAll();
        if (reply.size() < 43)
            return;
        QStringList values;
        for (int k = 0; k < 19; ++k)
            values << QString::number(std::uint8_t(reply[3 + 2 * k]) << 8 | std::uint8_t(reply[4 + 2 * k]));
        label.setText(values.join(QLatin1Char(' ')));
        reply.clear();
    });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        reply.clear();
        port.write(request);
    });
    timer.start(QString::fromLatin1(argv[3]).toInt());
    return app.exec();
}
