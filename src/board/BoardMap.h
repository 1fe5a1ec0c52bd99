#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the board's registers mean, in one place for the window and the command line: the positions of
// a measurement read (by their place in the reply, counted from 0) and the parameter rows that write
// them back.
namespace board {

// What a position's value is, which decides what the command line lets a user write there.
enum class Meaning {
    Measured,   // what the board measures: the air and soil readings and the live sensor voltages
    Correction, // an offset the board adds to an air reading: -10 to 10
    LineSpeed,  // the board's baud rate: one of the five line speeds
    Setting,    // a coefficient, an offset or a limit the board keeps as written
};

struct Position {
    const char* key;  // stable English name for the command line
    const char* name; // the window's row label
    const char* unit; // "" for none
    int threshold;    // raw values above it are negative (two's complement); 0: unsigned
    int decimals;     // 0: integer, 2: hundredths, 4: ten-thousandths
    Meaning meaning;
};

constexpr int kPositions = 19;
const std::array<Position, kPositions>& Positions();
// Position index of a key, or nothing.
std::optional<int> PositionByKey(const QString& key);

// The board sends 0xFFFF for a channel without a value; it reads as 0 at every position.
constexpr int kNoValue = 0xFFFF;

// The register value at position k after the 0xFFFF rule and the position's sign rule, in the position's
// smallest unit (hundredths for a "#0.00" position). Positions beyond the map read unsigned.
std::int32_t DecodedValue(int k, int raw);
// The same in the position's unit: 2534 at position 0 is 25.34 (℃).
double DecodedNumber(int k, int raw);
// The text the value grid shows for it: "25.34", "450", "1.2345", in the locale's decimal separator.
QString DecodeRegister(int k, int raw);

// The raw values of a register-read reply by position, as the value grid takes them: the pairs after
// the byte count (byte 2) that it announces and the reply holds whole.
std::vector<int> ReplyRegisters(const QByteArray& reply);

// The parameter rows: row k writes register 0x0A00 + k and the board shows it again at position k + 5.
constexpr int kParameterRows = 14;
constexpr int kParameterPositionOffset = 5;

// The two air corrections take -kCorrectionLimit to kCorrectionLimit, before scaling.
constexpr float kCorrectionLimit = 10.0f;

enum class ParameterCheck {
    None,
    Correction, // the two air corrections: -10 to 10
    BaudRate,   // one of the five line speeds
};

struct ParameterRow {
    int k;
    const Position& shownAt; // key, name and unit are those of the position the board shows it at
    float factor;            // the board keeps the value as an integer in the position's smallest unit
    ParameterCheck check;
};
ParameterRow Parameter(int k);
std::optional<int> ParameterByKey(const QString& key);

enum class ParameterError {
    None,
    NotNumeric,
    CorrectionRange,
    BaudRate,
    RegisterRange, // the scaled value does not fit the 16-bit register
};

struct EncodedParameter {
    ParameterError error = ParameterError::None;
    std::uint16_t value = 0;
};

// The text of a parameter as the register value the board takes: the checks of its row, the scaling,
// every step in single precision, negative values in two's complement, ties to even.
EncodedParameter EncodeParameter(int k, const QString& text);

// How a register value written through parameter row k reads back where the board shows it.
enum class ReadBack {
    Same,    // as the text's own value
    Rounded, // as the text's value rounded to the register's precision (0.123 as 0.12)
    Other,   // as something else: a sign the position does not show, 0xFFFF shown as 0, ...
};
struct ParameterReadBack {
    ReadBack kind = ReadBack::Same;
    QString shown; // the value grid's text of it
};
ParameterReadBack ReadBackOf(int k, const QString& text, std::uint16_t raw);

// The values row k's position shows as themselves, in its unit: -327.67 to 327.68 for a signed
// hundredths position, 0 to 6.5534 for an unsigned ten-thousandths one (0xFFFF reads as 0, and below
// the sign threshold's two's complement the register holds no negative value).
struct ShownRange {
    QString low;
    QString high;
};
ShownRange ParameterShownRange(int k);

// What the command line takes for parameter row k: the check its meaning needs (nothing for a measured
// value, which the board's own sensor overwrites; -10 to 10 for a correction; a line speed the tool can
// follow for the baud rate, as a whole number), the row's scaling, and then only a value that reads back
// as itself (or as itself rounded to the register) where the board shows it. The window's own row checks
// are the window's (EncodeParameter). Every command that writes a parameter from a typed value (set, a
// plan's column, a calibrated offset) asks this, so none can send what another would refuse.
struct ParameterValue {
    bool measured = false;                       // the row's position is a reading, not a parameter
    ParameterError error = ParameterError::None; // the meaning's check, the number, the register
    bool shownAsOther = false;                   // it would read back as something else (see back.shown)
    std::uint16_t encoded = 0;
    ParameterReadBack back;
    bool ok() const { return !measured && error == ParameterError::None && !shownAsOther; }
};
ParameterValue CheckParameterValue(int k, const QString& text);

// The row that writes the board's line speed (register 0x0A06, shown at "波特率").
constexpr int kLineSpeedRow = 6;

// The highest bus address the board takes.
constexpr int kHighestAddress = 250;

// The address change's checks on the two address texts.
enum class AddressError {
    None,
    OldNotNumeric,
    NewNotNumeric,
    Zero,       // 0 is the broadcast address: every board on the line would take the new address
    NewAbove250,
    NotAByte,   // an address that fits no station byte
};

struct AddressChange {
    AddressError error = AddressError::None;
    std::uint8_t oldAddress = 0;
    std::uint8_t newAddress = 0;
};

AddressChange CheckAddressChange(const QString& oldText, const QString& newText);

// The five line speeds the board knows.
constexpr std::array<int, 5> kBaudRates{2400, 4800, 9600, 19200, 38400};

} // namespace board
