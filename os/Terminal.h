#pragma once
// The program's standard output and error: what each is (a terminal, a file, a pipe), how
// wide a terminal is, whether it redraws a line in place ("\r" back to the line's start and
// "\033[K" to clear the rest), writing a text to it whole, and the interrupt key.

#include <cstddef>
#include <string>
#include <system_error>

enum class StandardStream { Output, Error };

bool isTerminal(StandardStream stream);
// Columns, 0 when unknown.
int terminalColumns(StandardStream stream);
// True when the stream is a terminal that redraws a line in place; a terminal that says it
// is dumb (TERM=dumb) does not. A Windows console is switched to take the control sequence
// first; one too old for it gives false.
bool enableLineRedraw(StandardStream stream);

enum class StreamKind {
    Terminal,
    File,  // a regular file: one write lands whole beside other writers' writes
    Pipe,  // a pipe, a socket or anything else: only short writes land whole
};
StreamKind streamKind(StandardStream stream);

// The longest write that a pipe takes whole, never mixed with other processes' writes.
std::size_t atomicPipeWrite();

// Writes the text with as few calls as the system allows: one when it takes it all. Line
// ends are the system's ("\r\n" on Windows). A broken pipe is an error like any other, and
// never a signal that ends the program.
std::errc writeStandard(StandardStream stream, const std::string& text);

// Sets the program up for writeStandard: a write to a closed pipe fails with
// std::errc::broken_pipe instead of ending the program.
void ignoreBrokenPipe();

// From the call on, the interrupt key (Ctrl-C) and a request to terminate only set a flag
// that interruptRequested() reads, so that the program can stop where nothing is half
// done. A second one ends the program at once, after writing lastWords to standard error.
void catchInterrupts(const std::string& lastWords);
bool interruptRequested();
