#pragma once

#include <modbus.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

struct BoardSettings {
    int address = 1;
    int baud = 9600;
    double temperatureStart = 21.5; // °C
    double humidityStart = 45.0;    // %Rh
    int co2Start = 650;             // ppm
    int soilReading = 2352;         // raw probe reading, register 9
    bool drift = true;
    int driftIntervalMs = 1000;
    unsigned seed = 7420;
    bool offsetIgnored = false; // the readings leave the calibration registers out
    bool baudAtRestart = false; // a new rate in register 11 is stored, the board goes on at the old one
};

// The board's register file and its answers to Modbus requests.
//
// Holding registers 0 to 29 as the tool's display grid reads them; parameters are written with
// function 6 at 0x0A00 + k (stored in register k + 5), the bus address at 0x0B00, and station 250
// reaches the board whatever its address for a read with function 3. A line speed written to register
// 11 is the rate the board runs at from the next request on. Standard reads and exception
// replies are built by libmodbus, whose reply goes into a socket pair so that the line can pace it.
class BoardModel
{
public:
    explicit BoardModel(const BoardSettings& settings);
    ~BoardModel();
    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    // Answer to one request whose CRC is correct; empty when the board stays silent (another
    // station, or a request to station 250 that is not a read).
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& request);

    // The exception reply (by default 04, slave device failure) to a request for this board; empty for
    // other stations.
    std::vector<std::uint8_t> failureReply(const std::vector<std::uint8_t>& request, int exceptionCode = 4);

    // True when this board answers the request's station (and the frame is a request: a function code
    // below 0x80).
    bool isAddressed(const std::vector<std::uint8_t>& request) const;

    // Lets the measured values move on to the given moment.
    void advance(std::chrono::steady_clock::time_point now);

    int address() const { return m_address; }
    // The line speed the board runs at: --baud, then the last rate written to register 11.
    int baud() const { return m_baud; }
    std::uint16_t reg(int index) const { return m_map->tab_registers[index]; }

    static constexpr int RegisterCount = 30;
    static constexpr std::size_t RequestLength = 8; // a read or a write: station, function, 2 words, CRC
    static constexpr int ReadAnyStation = 250;
    static constexpr std::uint16_t ParameterBase = 0x0A00;
    static constexpr std::uint16_t AddressRegister = 0x0B00;

private:
    std::vector<std::uint8_t> libmodbusReply(const std::vector<std::uint8_t>& request, int exceptionCode);
    void updateMeasurements(); // all sensor registers, from the start values and the drift
    void publishCalibrated();  // air temperature and humidity, from the sensors and their calibrations

    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    int m_capture[2] = {-1, -1}; // [0] handed to libmodbus, [1] read back here
    int m_address = 1;
    int m_baud = 9600;

    BoardSettings m_settings;
    std::mt19937 m_random;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_nextDrift;
    double m_temperatureWalk = 0; // slow random part of each quantity, on top of the start value and a daily swing
    double m_humidityWalk = 0;
    double m_co2Walk = 0;
    double m_temperature = 0; // what the sensors measure now, before calibration
    double m_humidity = 0;
};
