#include "window/PortSelection.h"

QString SettingsText(std::int32_t CommRate) { return QString::number(CommRate) + QStringLiteral(",N,8,1"); }

void OpenOnComm(SerialComponent& MSComm1) { MSComm1.setRThreshold(1); }

void BaudSelection(SerialComponent& MSComm1, const QString& entryText, std::int32_t& CommRate, StatusLamp& lamp)
{
    bool ok = false;
    const int rate = entryText.toInt(&ok);
    if (ok)
        CommRate = rate;
    if (MSComm1.PortOpen()) {
        MSComm1.setPortOpen(false);
        MSComm1.setSettings(SettingsText(CommRate));
        // The adapter may have gone since the port was opened; say so by the lamp, as a closed port does.
        MSComm1.openLater([&lamp](bool ok) {
            if (!ok)
                lamp.Show(LampColour::Red);
        });
    } else {
        MSComm1.setSettings(SettingsText(CommRate));
    }
}

void PortSelection(SerialComponent& MSComm1, int selectedIndex, std::int32_t CommRate, std::int16_t& CommNum,
                   bool& PollEnabled, StatusLamp& lamp, const MessageSink& message)
{
    if (MSComm1.PortOpen() || MSComm1.opening())
        MSComm1.setPortOpen(false);
    if (selectedIndex < 0) {
        message(PlainMessage(QStringLiteral("请选择端口")));
        return;
    }
    MSComm1.setCommPort(static_cast<std::int16_t>(selectedIndex + 1));
    CommNum = MSComm1.CommPort();
    MSComm1.setSettings(SettingsText(CommRate));
    if (MSComm1.PortOpen())
        return;
    // A port that cannot be opened is passed over without a word, but the lamp must not stay green
    // from an earlier open: nothing can be exchanged on a closed port. A converter's connect is decided
    // later, from the event loop: the window is never held up by it.
    MSComm1.openLater([&lamp](bool ok) {
        if (!ok)
            lamp.Show(LampColour::Red);
    });
    OpenOnComm(MSComm1);
    PollEnabled = true;
}

void OpenButton(SerialComponent& MSComm1, std::int32_t CommRate, StatusLamp& lamp, const MessageSink& message)
{
    if (!MSComm1.PortOpen()) {
        MSComm1.setSettings(SettingsText(CommRate));
        lamp.Show(LampColour::Green);
    } else {
        lamp.Show(LampColour::Green);
        MSComm1.setPortOpen(false);
    }
    MSComm1.openLater([&lamp, message](bool ok) {
        if (ok)
            return;
        lamp.Show(LampColour::Red);
        message({QStringLiteral("串口已打开或被占用！"), QStringLiteral("出错提示"), MessageIcon::Warning});
    });
}

void CloseButton(SerialComponent& MSComm1, StatusLamp& lamp)
{
    lamp.Show(LampColour::Red);
    // A converter's connect still pending is closed too: it must not open the port afterwards.
    if (MSComm1.PortOpen() || MSComm1.opening())
        MSComm1.setPortOpen(false);
}
