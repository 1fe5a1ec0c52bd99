#pragma once

#include "cli/lineuse/BoardAnswer.h"
#include "cli/lineuse/BoardLink.h"

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

// One station sweep, as scan and doctor make it: a read of one register sent to each station in turn
// with a short deadline, on the line as it is open. On a terminal a progress line tells the stations
// done, the boards found so far and the time left; elsewhere it is quiet. A stop asked ends it between
// two requests.
namespace StationSweep
{

// What one station gave back: a board (its answer, a refusal, which is an answer too, or a whole answer
// that came after its deadline), bytes that make no answer (two boards on one address, noise), or
// nothing. A gateway's own exception (10, no path to the line; 11, the station did not respond) tells
// that no board answered.
enum class Heard { Board, Garbled, Nothing };
Heard HeardIn(const BoardAnswer& answer);
// The station byte of a board's answer (the board's own address, or through a Modbus TCP gateway the
// unit asked), late or not; -1 when no board answered.
int AnsweringStation(const BoardAnswer& answer);

struct Sweep {
    std::vector<int> stations;            // in order, each once
    std::chrono::milliseconds timeout{50}; // the board's allowance for each
    int retries = 0;
    QString label;       // the progress line's start: "scan: 9600 baud"
    int foundBefore = 0; // boards found before the sweep, which the progress line counts too
};

struct Outcome {
    std::vector<int> boards; // the stations that `each` counted as found, and those of lateBoards
    // Stations whose answers came late through a Modbus TCP gateway, under their own transaction ids
    // while another station was asked: they are there, though they missed their deadlines.
    std::vector<int> lateBoards;
    // Stations the sweep does not ask whose late answers came meanwhile: the requests before it (the
    // address query's, station 250), missed at their deadlines and never waited out.
    std::vector<int> lateBefore;
    int asked = 0;           // stations asked before the sweep ended
    bool stopped = false;    // a stop was asked
    bool portLost = false;   // the line went away: the stations left were not asked

    // A late answer of `station`, seen while another was asked or after the last: a board found, or one
    // of lateBefore.
    void tookLate(const Sweep& sweep, int station);
};

// Asks every station of `sweep`; `each` hears every answer and says whether it counts as a board found.
Outcome Run(BoardLink& link, const Sweep& sweep, const std::function<bool(int station, const BoardAnswer&)>& each);

// "station 37 (12 of 247), 1 found, about 9 s left": the progress line after the label.
QString ProgressText(int station, int done, int total, int found, std::chrono::milliseconds elapsed);

} // namespace StationSweep
