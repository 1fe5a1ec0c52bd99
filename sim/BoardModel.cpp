#include "BoardModel.h"

#include "Crc16.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>

namespace {

constexpr int FunctionReadHolding = 3;
constexpr int FunctionWriteSingle = 6;

// Register numbers of the board's map.
enum Register {
    AirTemperature = 0,    // ×100, signed
    Humidity = 1,          // ×100
    Co2 = 2,               // ppm
    SoilTemperature = 3,   // ×100, signed
    Illuminance = 4,       // lux ×100
    AirCalibration = 5,    // ×100, signed
    HumidityCalibration = 6,
    SoilCoefficient = 7,   // ×10000
    SoilOffset = 8,
    SoilReading = 9,       // raw probe reading
    SoilReadingMax = 10,
    BaudRate = 11,
    Co2MoistureCoefficient = 12, // ×10000
    Co2MoistureOffset = 13,
    Co2Voltage = 14,
    Co2VoltageMin = 15,
    Co2VoltageMax = 16,
    Co2DisplayMin = 17,
    Co2DisplayMax = 18,
};

// The board keeps negative values in two's complement: −5.25 °C is 65536 − 525.
std::uint16_t signedRegister(long value)
{
    value = std::clamp(value, -32768L, 32767L);
    return std::uint16_t(value < 0 ? 65536 + value : value);
}

long signedValue(std::uint16_t raw) { return raw >= 32768 ? long(raw) - 65536 : long(raw); }

int word(const std::vector<std::uint8_t>& frame, int at) { return frame[at] << 8 | frame[at + 1]; }

bool IsLineSpeed(int baud)
{
    return baud == 2400 || baud == 4800 || baud == 9600 || baud == 19200 || baud == 38400;
}

} // namespace

BoardModel::BoardModel(const BoardSettings& settings)
    : m_address(settings.address), m_baud(settings.baud), m_settings(settings), m_random(settings.seed),
      m_start(std::chrono::steady_clock::now()), m_nextDrift(m_start)
{
    m_map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, RegisterCount, 0, 0);
    // The device name is never opened: libmodbus only builds frames here, written into the socket pair.
    m_ctx = modbus_new_rtu("/dev/null", settings.baud, 'N', 8, 1);
    if (!m_map || !m_ctx || socketpair(AF_UNIX, SOCK_STREAM, 0, m_capture) != 0)
        throw std::runtime_error("cannot set up the Modbus reply builder");
    fcntl(m_capture[1], F_SETFL, fcntl(m_capture[1], F_GETFL) | O_NONBLOCK);
    modbus_set_socket(m_ctx, m_capture[0]);
    modbus_set_slave(m_ctx, m_address);

    std::uint16_t* r = m_map->tab_registers;
    r[AirCalibration] = 0;
    r[HumidityCalibration] = 0;
    r[SoilCoefficient] = 5528;
    r[SoilOffset] = 10557;
    r[SoilReading] = std::uint16_t(settings.soilReading);
    r[SoilReadingMax] = 4095;
    r[BaudRate] = std::uint16_t(settings.baud);
    r[Co2MoistureCoefficient] = 10000;
    r[Co2MoistureOffset] = 0;
    r[Co2VoltageMin] = 400;
    r[Co2VoltageMax] = 2000;
    r[Co2DisplayMin] = 0;
    r[Co2DisplayMax] = 5000;
    r[Illuminance] = 20000; // 200.00 lux, inside the positive range the board can show (up to 327.68)
    r[SoilTemperature] = signedRegister(std::lround((settings.temperatureStart - 3.0) * 100));
    updateMeasurements();
}

BoardModel::~BoardModel()
{
    if (m_ctx)
        modbus_free(m_ctx);
    if (m_map)
        modbus_mapping_free(m_map);
    for (int fd : m_capture)
        if (fd >= 0)
            close(fd);
}

bool BoardModel::isAddressed(const std::vector<std::uint8_t>& request) const
{
    if (request.size() < 4)
        return false;
    // Function codes from 0x80 up are the exception replies': no master sends one, and its exception
    // reply (function + 0x80) would not fit in the byte.
    if (request[1] & 0x80)
        return false;
    const int station = request[0];
    return station == m_address || (station == ReadAnyStation && request[1] == FunctionReadHolding);
}

std::vector<std::uint8_t> BoardModel::answer(const std::vector<std::uint8_t>& request)
{
    if (!isAddressed(request))
        return {};
    const int function = request[1];
    // Station 250: the board answers a read under its own address, which is how the tool finds it.
    std::vector<std::uint8_t> own = request;
    own[0] = std::uint8_t(m_address);
    resealCrc(own);

    // A read or a write is station, function, two words and the CRC. libmodbus takes the words from
    // their places without looking at the length, so a shorter frame would be read past its end; the
    // board refuses it as a bad value.
    if ((function == FunctionReadHolding || function == FunctionWriteSingle) && request.size() != RequestLength)
        return libmodbusReply(own, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);

    if (request[0] != m_address)
        return libmodbusReply(own, 0);

    if (function == FunctionReadHolding)
        return libmodbusReply(request, 0);

    if (function == FunctionWriteSingle) {
        const int address = word(request, 2);
        const int value = word(request, 4);
        const int k = address - ParameterBase;
        if (k >= 0 && k + 5 < RegisterCount) {
            m_map->tab_registers[k + 5] = std::uint16_t(value);
            publishCalibrated(); // a calibration acts on the readings at once
            // A line speed it can run at takes effect once the echo is out; another number is only stored.
            if (k + 5 == BaudRate && !m_settings.baudAtRestart && IsLineSpeed(value))
                m_baud = value;
            return request; // function 6 is answered with the echo of the request
        }
        if (address == AddressRegister) {
            if (value < 1 || value > 250)
                return libmodbusReply(request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            // The echo still comes from the old address; the board answers under the new one from now on.
            m_address = value;
            modbus_set_slave(m_ctx, m_address);
            return request;
        }
        return libmodbusReply(request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    }
    return libmodbusReply(request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
}

std::vector<std::uint8_t> BoardModel::failureReply(const std::vector<std::uint8_t>& request, int exceptionCode)
{
    if (!isAddressed(request))
        return {};
    std::vector<std::uint8_t> own = request;
    own[0] = std::uint8_t(m_address);
    resealCrc(own);
    return libmodbusReply(own, exceptionCode);
}

std::vector<std::uint8_t> BoardModel::libmodbusReply(const std::vector<std::uint8_t>& request, int exceptionCode)
{
    const int sent = exceptionCode ? modbus_reply_exception(m_ctx, request.data(), unsigned(exceptionCode))
                                   : modbus_reply(m_ctx, request.data(), int(request.size()), m_map);
    std::vector<std::uint8_t> reply;
    if (sent <= 0)
        return reply;
    std::uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    ssize_t got;
    while ((got = read(m_capture[1], buffer, sizeof buffer)) > 0)
        reply.insert(reply.end(), buffer, buffer + got);
    return reply;
}

void BoardModel::advance(std::chrono::steady_clock::time_point now)
{
    if (!m_settings.drift || now < m_nextDrift)
        return;
    const auto step = std::chrono::milliseconds(std::max(1, m_settings.driftIntervalMs));
    while (m_nextDrift <= now) {
        m_nextDrift += step;
        std::normal_distribution<double> noise(0.0, 1.0);
        // A mean-reverting walk: values wander a little and come back, as a room's climate does.
        m_temperatureWalk = 0.97 * m_temperatureWalk + 0.04 * noise(m_random);
        m_humidityWalk = 0.97 * m_humidityWalk + 0.15 * noise(m_random);
        m_co2Walk = 0.95 * m_co2Walk + 6.0 * noise(m_random);
    }
    updateMeasurements();
}

void BoardModel::publishCalibrated()
{
    // The calibration registers are added to what the sensors measure, in hundredths.
    std::uint16_t* r = m_map->tab_registers;
    const long airCalibration = m_settings.offsetIgnored ? 0 : signedValue(r[AirCalibration]);
    const long humidityCalibration = m_settings.offsetIgnored ? 0 : signedValue(r[HumidityCalibration]);
    r[AirTemperature] = signedRegister(std::lround(m_temperature * 100) + airCalibration);
    r[Humidity] = std::uint16_t(std::clamp(std::lround(m_humidity * 100) + humidityCalibration, 0L, 10000L));
}

void BoardModel::updateMeasurements()
{
    std::uint16_t* r = m_map->tab_registers;
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count() / 60.0;
    const double cycle = m_settings.drift ? std::sin(minutes * 2 * M_PI / 10.0) : 0.0; // ten-minute swing

    m_temperature = m_settings.temperatureStart + 0.8 * cycle + m_temperatureWalk;
    m_humidity = std::clamp(m_settings.humidityStart - 2.0 * cycle + m_humidityWalk, 0.0, 100.0);
    const double co2 = std::max(0.0, m_settings.co2Start + 60.0 * cycle + m_co2Walk);
    publishCalibrated();
    r[Co2] = std::uint16_t(std::min(65534L, std::lround(co2)));

    // The CO2 sensor's voltage is mapped linearly onto the display range; show the voltage it would give.
    const double vMin = r[Co2VoltageMin], vMax = r[Co2VoltageMax];
    const double dMin = r[Co2DisplayMin], dMax = r[Co2DisplayMax];
    if (dMax > dMin)
        r[Co2Voltage] = std::uint16_t(std::clamp(vMin + (co2 - dMin) * (vMax - vMin) / (dMax - dMin), 0.0, 65534.0));

    if (m_settings.drift) {
        r[SoilTemperature] =
            signedRegister(std::lround((m_settings.temperatureStart - 3.0 + 0.2 * cycle) * 100));
        r[Illuminance] = std::uint16_t(std::clamp(20000.0 + 3000.0 * cycle + 40 * m_co2Walk, 0.0, 32768.0));
    }
}
