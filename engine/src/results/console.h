// The engine's console: all text goes to standard output as UTF-8 with
// CR LF line ends. Partial lines are flushed at once by their writers;
// whole lines may wait in the buffer until the next flush or the exit.
#pragma once

#include <string>
#include <string_view>

void Out(std::string_view text);         // text without line end
void OutLn(std::string_view text = {});  // text and CR LF
void OutFlush();                         // writes the buffer out now

// The errno of the first console write that failed, 0 when none did. After
// a failure the console takes nothing more; the run itself goes on.
int ConsoleWriteError();
// A line (CR LF) straight to standard error, for what the console could not
// take.
void ErrLn(std::string_view text = {});

// Tests capture the console instead of writing to standard output.
void ConsoleCaptureBegin();
std::string ConsoleCaptureEnd();
