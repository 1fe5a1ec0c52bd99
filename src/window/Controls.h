#pragma once

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The window's fields that the handlers read and write. The window fills these pointers when it builds
// its controls; the handlers never create or move a control.
struct Controls {
    QComboBox* Combo1 = nullptr; // port list "COM1".."COM25"
    QComboBox* Combo2 = nullptr; // baud list

    QLineEdit* txtStationID = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLineEdit* txtDataLength = nullptr;

    QPlainTextEdit* txtCommand = nullptr; // request echo
    QPlainTextEdit* txtState = nullptr;   // reply echo
    QLabel* lblCounter = nullptr;         // reads attempted
    QLabel* lblErrCounter = nullptr;      // serial events counted

    std::array<QLineEdit*, 19> txtValue{};
    std::array<QLineEdit*, 2> txtSetID{};
    QLineEdit* txtTimerSet = nullptr;

    QLineEdit* txtVoltageL = nullptr;
    QLineEdit* txtVoltageH = nullptr;
    QLineEdit* txtDisplayLS = nullptr;
    QLineEdit* txtDisplayHS = nullptr;
};
