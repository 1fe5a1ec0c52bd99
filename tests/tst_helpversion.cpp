// Each program answers --help and --version at once, with exit status 0, wherever it runs: on a server
// with no display, in a package's build, over ssh. Run here with no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, as on such a machine.

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class TestHelpVersion : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestHelpVersion::answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected"); // the start of standard output

    const QString version = QStringLiteral(KM_VERSION);
    QList<QPair<QString, QString>> programs{{QStringLiteral("km7420t-tool"), QStringLiteral(KM_TOOL_PATH)},
                                            {QStringLiteral("km7420t-cli"), QStringLiteral(KM_CLI_PATH)}};
#ifdef KM_SIM_PATH
    programs.append({QStringLiteral("km7420t-sim"), QStringLiteral(KM_SIM_PATH)});
#endif
    for (const auto& [name, path] : programs) {
        QTest::addRow("%s --help", qPrintable(name))
            << path << QStringLiteral("--help") << QStringLiteral("Usage: %1 ").arg(name);
        QTest::addRow("%s --version", qPrintable(name))
            << path << QStringLiteral("--version") << QStringLiteral("%1 %2\n").arg(name, version);
    }
}

void TestHelpVersion::answersWithoutADisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {option});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    QVERIFY2(out.startsWith(expected), qPrintable(out));
    QVERIFY2(err.isEmpty(), qPrintable(err)); // no complaint about a missing display
}

QTEST_GUILESS_MAIN(TestHelpVersion)
#include "tst_helpversion.moc"
