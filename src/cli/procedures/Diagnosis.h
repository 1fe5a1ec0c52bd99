#pragma once

#include "cli/lineuse/BoardLink.h"
#include "cli/lineuse/LineOptions.h"

#include <QString>

#include <chrono>
#include <vector>

// Why a board does not answer, found out step by step as `doctor` tells it: the port, the address query
// at each rate, the sweep of the stations when the query fails, and the verdict with the one command
// line that reads the board. Each finding is one line on standard output.
//
// It keeps near the line's own time: a probe that nothing answered is never waited out when the next one
// goes at another rate or to another station (the late answer of the one before would come at a rate the
// line no longer runs at, or carry its own station or transaction id); only a probe after which bytes
// came holds the line until it is silent.
class Diagnosis
{
public:
    struct Plan {
        LineOptions line;          // the rates in the order they are asked
        std::vector<int> stations; // swept when the address query fails
        std::chrono::milliseconds sweepTimeout{50};
    };
    Diagnosis(const Plan& plan, BoardLink& link) : m_plan(plan), m_link(link) {}

    // The steps in order; the exit status (0 when a board was found that gives its readings).
    int run();

private:
    // 1. The port: there, a serial device or a converter, opened. False when nothing can be sent.
    bool checkPort();
    // 2. The address query at each rate (one rate through a converter), up to the first answered.
    // False when the port went away.
    bool queryRates();
    enum class Asked {
        Found,     // a board answered (or refused) the address query
        Silent,    // nothing came at all
        Garbled,   // bytes that make no answer
        Other,     // something else came: set aside, a gateway's exception, after the deadline
        PortLost,  // the port went away
        NotOpened, // the port would not open at the rate
    };
    // The address query at one rate, and its finding.
    Asked queryAt(int baud);
    // A board that refused the address query: whether it gives the read the last line would offer.
    void tryTheRead(int station, int baud, int queryException);
    // 3. The sweep, when the query found no board: at the rates whose answers were garbled, or the first.
    void sweep();
    // What the line showed of itself on the way: an echoing adapter, a line faster than a wire.
    void tellLine(const BoardAnswer& answer);
    // 4. The verdict, and the command line that reads the board.
    int conclude();

    struct Refusal {
        int station;
        int exception;
    };

    const Plan& m_plan;
    BoardLink& m_link;
    bool m_converter = false;
    bool m_gateway = false;
    std::vector<int> m_rates;
    int m_foundAddress = -1;
    int m_foundBaud = 0;
    bool m_echoTold = false;
    bool m_fastTold = false;
    std::vector<int> m_garbledRates;
    std::vector<int> m_sweptAt;
    std::vector<int> m_swept;        // the sweep's boards that gave the read
    std::vector<int> m_late;         // those of them whose answers came after the deadline
    std::vector<Refusal> m_refusals; // boards that answer but refuse the read, with the exception
    int m_lastQueryBaud = 0;         // the rate of the last address query not answered
    bool m_queryLateTold = false;
};
