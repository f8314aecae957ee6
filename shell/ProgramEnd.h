#pragma once
// The program's end, as one flag that every wait can look at.
//
// Ending the program never frees anything where it is asked for: the request
// sets the flag and asks the outer event loop to return. Code that waits in a
// nested loop (a dock start-up, a shutdown tick, a listening pass) sees
// ProgramEnding() and returns; the program body frees the windows, the dock
// frames (whose worker threads are joined) and the settings object only once
// the outer loop has returned.

#include <functional>

// True once the program has been told to end. Any thread.
bool ProgramEnding();

// Tells the program to end: sets the flag, gives up the database statements
// of tasks on worker threads (GiveUpTaskStatements in DBConnection.h) and
// runs OnProgramEnd (by default a queued exit of the application's event
// loops). The windows are not asked:
// no closing question can keep the program running once this was called.
// Further requests only keep the flag set.
void RequestProgramEnd();

// What a request does besides setting the flag; tests record it instead.
// Unset: the application's event loops are told to exit.
extern std::function<void()> OnProgramEnd;

// The process's exit code once the program ends: 0 unless an end that is a
// failure set another (set it before RequestProgramEnd).
int ProgramExitCode();
void SetProgramExitCode(int Code);

// Clears the flag and the exit code (a new program run in the same process,
// as tests do).
void ResetProgramEnd();
