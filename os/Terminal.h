#pragma once
// Whether the program's standard output or error is a terminal, how wide it is, and whether
// it redraws a line in place: "\r" back to the line's start and "\033[K" to clear the rest.

enum class StandardStream { Output, Error };

bool isTerminal(StandardStream stream);
// Columns, 0 when unknown.
int terminalColumns(StandardStream stream);
// True when the stream is a terminal that redraws a line in place. A Windows console is
// switched to take the control sequence first; one too old for it gives false.
bool enableLineRedraw(StandardStream stream);
