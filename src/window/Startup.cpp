#include "window/Startup.h"

#include "window/PortSelection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

void StoreListIndex(QComboBox* box, int index, const std::function<void()>& click)
{
    box->setCurrentIndex(index);
    if (click)
        click();
}

void Startup(ToolContext& ctx)
{
    Controls& ui = ctx.ui;
    ToolState& st = ctx.state;
    SerialComponent& MSComm1 = ctx.MSComm1;

    ui.txtStationID->setText(QStringLiteral("1"));

    ui.Combo2->clear();
    const char* const rates[] = {"2400", "4800", "9600", "19200", "38400"};
    for (int i = 0; i < 5; ++i)
        ui.Combo2->insertItem(i, QString::fromLatin1(rates[i]));

    st.CommNum = 1;
    ui.txtDataLength->setText(QStringLiteral("19"));
    st.CommRate = 9600;

    // Runs the baud selection: the port is still closed, so it only stores "9600,N,8,1".
    StoreListIndex(ui.Combo2, ui.Combo2->findText(QStringLiteral("9600"), Qt::MatchExactly), ctx.Combo2_Click);

    // The component always hands bytes over unchanged, all of them at once: the binary input mode and the
    // whole-buffer input length are how it works, not settings to store.
    MSComm1.setCommPort(1);
    MSComm1.setInBufferCount(0);
    MSComm1.setOutBufferCount(0);
    MSComm1.setRThreshold(1);
    MSComm1.setSettings(SettingsText(st.CommRate));

    // Runs the port selection, which opens COM1; a missing or busy port is passed over silently.
    const QString wanted = QStringLiteral("COM") + QString::number(st.CommNum);
    for (int i = 0; i <= 23 && i < ui.Combo1->count(); ++i) {
        if (ui.Combo1->itemText(i) == wanted) {
            StoreListIndex(ui.Combo1, i, ctx.Combo1_Click);
            break;
        }
    }

    ui.lblCounter->setText(QStringLiteral("1"));
    ui.lblErrCounter->setText(QStringLiteral("1"));
    st.RecvCount = 1;
    st.PollEnabled = true;
}
