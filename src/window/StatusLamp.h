#pragma once

// The three-colour lamp of the port frame: green (answered or port just opened), yellow (read sent, no
// reply yet), red (port closed or a request found it closed). Showing a colour brings its image to front.
enum class LampColour { Green, Yellow, Red };

class StatusLamp
{
public:
    virtual ~StatusLamp() = default;
    virtual void Show(LampColour colour) = 0;
};
