// Reference: the start of a plain Qt window with a serial port. A QMainWindow with 10 widgets (labels,
// fields, buttons) and a QSerialPort opened at 9600 before it is shown. Its object name is the tool's
// window's, so the start-up probe stamps it the same way.
// Usage: km-ref-qt-start DEVICE
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSerialPort>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QMainWindow window;
    window.setObjectName(QStringLiteral("frmMain"));
    auto* central = new QWidget(&window);
    auto* grid = new QGridLayout(central);
    for (int k = 0; k < 4; ++k) {
        grid->addWidget(new QLabel(QStringLiteral("Value %1").arg(k), central), k, 0);
        grid->addWidget(new QLineEdit(QStringLiteral("0.00"), central), k, 1);
    }
    grid->addWidget(new QPushButton(QStringLiteral("Read"), central), 4, 0);
    grid->addWidget(new QPushButton(QStringLiteral("Stop"), central), 4, 1);
    window.setCentralWidget(central);

    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(9600);
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    window.show();
    return app.exec();
}
